// The result window's rendered view of HTML output. The web engine is in a module of its own,
// loaded the first time this view is shown, so that nobody else pays for it.
#pragma once

#include "core/xml/XmlDocument.h"
#include "gui/preview/PreviewPlugin.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <memory>

class QLabel;
class QStackedWidget;

class ResultPreview : public QWidget {
    Q_OBJECT
public:
    explicit ResultPreview(QWidget* parent = nullptr);
    ~ResultPreview() override;

    // The output and the folder its relative URLs resolve against. Rendered at once while the
    // view is shown, else when it is shown next.
    void setOutput(const QString& text, xml::OutputMethod method, const QString& baseFolder);
    // The same for UTF-8, converted only once the view renders it.
    void setOutputUtf8(const QByteArray& utf8, xml::OutputMethod method, const QString& baseFolder);
    void setJavaScriptEnabled(bool on);
    bool javaScriptEnabled() const { return m_javaScript; }

    // Requests refused since the current output was put in.
    const QList<QUrl>& refusedRequests() const { return m_refused; }
    QString statusText() const;
    // The one line shown instead of a page (not HTML, or the engine could not start); empty
    // while a page is shown.
    QString messageText() const;
    // Null until the view was first shown, and when the engine could not start.
    preview::PreviewPage* page() const { return m_page; }

    // Where the module is looked for; beside the executable unless set.
    static void setModulePath(const QString& path);
    static QString modulePath();

    static QString notHtmlMessage();  // "HTMLの出力だけをプレビューします。"

    // The most bytes of HTML the page is given (setting preview/sizeLimit, 8 MB unless set; a
    // quarter of it while an assistive technology is active, and at most one block (table
    // cell, paragraph, list item...) per 48 bytes of it): a larger output shows its first part, and noticeText() says so.
    static qsizetype sizeLimit();
    // The line above the page; empty when the whole output is shown.
    QString noticeText() const;

signals:
    void requestRefused(const QUrl& url);
    void loadFinished(bool ok);

protected:
    void showEvent(QShowEvent* e) override;

private:
    class Observer;
    void replaceOutput(const QString& text, const QByteArray& utf8, xml::OutputMethod method,
                       const QString& baseFolder);
    void start();
    void render();
    void showMessage(const QString& text);
    void updateStatus();

    std::unique_ptr<Observer> m_observer;
    QStackedWidget* m_stack;
    QLabel* m_message;
    QLabel* m_notice;
    QLabel* m_status;
    preview::PreviewPage* m_page = nullptr;
    bool m_started = false;
    bool m_dirty = false;
    bool m_loading = false;
    bool m_javaScript = false;
    QString m_text;
    QByteArray m_utf8;  // the output when it came as UTF-8
    QByteArray m_bytes;
    xml::OutputMethod m_method = xml::OutputMethod::Xml;
    QString m_baseFolder;
    QList<QUrl> m_refused;
};
