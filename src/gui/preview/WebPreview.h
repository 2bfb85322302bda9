// The preview module: pages of the web engine that render only what they are given.
#pragma once

#include "gui/preview/PreviewPlugin.h"

#include <QObject>
#include <QPointF>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

class QWebEngineProfile;
class QWebEnginePage;

namespace preview {

// Lets through only the page's own scheme and what the page makes itself (data:, blob:);
// everything else, above all the network, is refused and reported.
class RefusingInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
signals:
    void refused(const QUrl& url);
};

// Serves the content at the folder's address and the folder's files below it.
class FolderSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void setContent(const QByteArray& content, const QByteArray& contentType,
                    const QString& folder);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QByteArray m_content;
    QByteArray m_contentType;
    QString m_folder;  // absolute, clean, ending in '/'
};

class WebPage : public QWebEngineView, public PreviewPage {
    Q_OBJECT
public:
    WebPage(QWidget* parent, PreviewObserver* observer);
    ~WebPage() override;

    QWidget* widget() override { return this; }
    void show(const QByteArray& content, const QByteArray& mimeType, const QByteArray& charset,
              const QString& baseFolder) override;
    void setJavaScriptEnabled(bool on) override;
    void runScript(const QString& script,
                   const std::function<void(const QVariant&)>& done) override;
    QString title() const override { return QWebEngineView::title(); }
    QUrl url() const override { return QWebEngineView::url(); }
    qint64 pageProcessId() const override;

private:
    PreviewObserver* m_observer;
    QWebEngineProfile* m_profile;
    QWebEnginePage* m_page;
    RefusingInterceptor* m_interceptor;
    FolderSchemeHandler* m_handler;
    // In the page's scripts while a large page is shown.
    QWebEngineScript m_hideWhileRead;
    QWebEngineScript m_showWhenRead;
    bool m_restoreScroll = false;
    QPointF m_scroll;
};

class WebPreviewPlugin : public QObject, public PreviewPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TolvanePreviewPlugin_iid)
    Q_INTERFACES(preview::PreviewPlugin)
public:
    WebPreviewPlugin();
    PreviewPage* createPage(QWidget* parent, PreviewObserver* observer, QString* error) override;
};

}  // namespace preview
