// The rendered preview's module, loaded on first use so that the program itself does not link
// the web engine: this header is all the two sides share.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtPlugin>

#include <functional>

class QWidget;

namespace preview {

// What a page reports to the window that holds it, on the GUI thread.
class PreviewObserver {
public:
    virtual ~PreviewObserver() = default;
    // A request that would have left the machine (or read outside the page's folder).
    virtual void requestRefused(const QUrl& url) = 0;
    virtual void loadFinished(bool ok) = 0;
    // The engine's page process ended (crashed, killed, or could not start); the next show
    // starts a new one.
    virtual void pageFailed(const QString& why) = 0;
};

// One page. It lives as long as its widget, which the caller parents.
class PreviewPage {
public:
    virtual ~PreviewPage() = default;
    virtual QWidget* widget() = 0;
    // Shows content (of mimeType, in charset) as the document at baseFolder's address; the
    // files below that folder are served below it, so relative URLs work. Shown again at the
    // same address, the page keeps its scroll position.
    virtual void show(const QByteArray& content, const QByteArray& mimeType,
                      const QByteArray& charset, const QString& baseFolder) = 0;
    virtual void setJavaScriptEnabled(bool on) = 0;
    // Runs script in a world of its own, which the page's scripts cannot see; works with the
    // page's JavaScript off.
    virtual void runScript(const QString& script,
                           const std::function<void(const QVariant&)>& done) = 0;
    virtual QString title() const = 0;
    virtual QUrl url() const = 0;
    // The process that renders the page; 0 while there is none.
    virtual qint64 pageProcessId() const = 0;
};

class PreviewPlugin {
public:
    virtual ~PreviewPlugin() = default;
    // Null, with *error saying why, when the engine cannot start.
    virtual PreviewPage* createPage(QWidget* parent, PreviewObserver* observer,
                                    QString* error) = 0;
};

}  // namespace preview

#define TolvanePreviewPlugin_iid "org.tolvane.PreviewPlugin/2"
Q_DECLARE_INTERFACE(preview::PreviewPlugin, TolvanePreviewPlugin_iid)
