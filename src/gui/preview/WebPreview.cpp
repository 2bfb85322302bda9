#include "gui/preview/WebPreview.h"

#include <QAccessible>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace preview {

namespace {

const QByteArray kScheme = QByteArrayLiteral("tolvane-preview");

// Scheme and path with no host: "/home/a/" becomes tolvane-preview:/home/a/, which fits the Path
// syntax the scheme is registered with.
QUrl folderUrl(const QString& folder)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(kScheme));
    url.setPath(folder);
    return url;
}

QString cleanFolder(const QString& folder)
{
    QString f = QDir::cleanPath(QDir(folder).absolutePath());
    // The trailing slash makes later prefix tests stop at a whole folder name: "/a/doc/" is no
    // prefix of "/a/docs/x". The root already ends in one after cleanPath().
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f;
}

// Runs first in every frame, before the page's own scripts: a page has no way to open a
// peer-to-peer connection, whose traffic no request interceptor sees.
const char* const kNoPeerConnections = R"(
(function () {
  const names = ['RTCPeerConnection', 'webkitRTCPeerConnection', 'RTCDataChannel',
                 'RTCIceCandidate', 'RTCSessionDescription', 'RTCRtpSender', 'RTCRtpReceiver',
                 'RTCRtpTransceiver', 'RTCDtlsTransport', 'RTCIceTransport', 'RTCSctpTransport'];
  for (const name of names) {
    try { delete window[name]; } catch (e) { }
    try { Object.defineProperty(window, name, {value: undefined, configurable: false}); } catch (e) { }
  }
})();
)";

// A large page is read with its document hidden and shown once it is read whole. The engine
// lays out what it has read after every piece it reads, and a table is laid out whole again
// each time: an 8 MB table took 33-40 s that way, against 4 s when laid out once at the end.
// Smaller pages load as they always did.
constexpr qsizetype kHiddenWhileReadFrom = qsizetype(1) << 20;

const char* const kHideWhileRead = R"(
(function () {
  const sheet = new CSSStyleSheet();
  sheet.replaceSync('html { display: none !important; }');
  document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);
  window.tolvaneWhileRead = sheet;
})();
)";

const char* const kShowWhenRead = R"(
(function () {
  const sheet = window.tolvaneWhileRead;
  if (sheet) {
    delete window.tolvaneWhileRead;
    document.adoptedStyleSheets = document.adoptedStyleSheets.filter(s => s !== sheet);
  }
})();
)";

QWebEngineScript whileReadScript(const char* name, const char* source,
                                 QWebEngineScript::InjectionPoint when)
{
    QWebEngineScript script;
    script.setName(QString::fromLatin1(name));
    script.setSourceCode(QString::fromLatin1(source));
    script.setInjectionPoint(when);
    // A world of our own, which runs with the page's JavaScript off too.
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

// The engine reports how it draws on this category at its start, reading the shared OpenGL
// context's format, which in software drawing does not exist: that report would crash it.
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

void quietEngineStartReport(QLoggingCategory* category)
{
    if (g_previousFilter)
        g_previousFilter(category);
    if (qstrcmp(category->categoryName(), "qt.webenginecontext") == 0)
        category->setEnabled(QtInfoMsg, false);
}

QString pageEndedWhy(QWebEnginePage::RenderProcessTerminationStatus status, int code)
{
    switch (status) {
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("ページのプロセスが異常終了しました (終了コード %1)").arg(code);
    case QWebEnginePage::KilledTerminationStatus:
        return QStringLiteral("ページのプロセスが強制終了されました (シグナル %1)").arg(code);
    default:
        return QStringLiteral("ページのプロセスが終了しました (終了コード %1)").arg(code);
    }
}

}  // namespace

void RefusingInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QString scheme = info.requestUrl().scheme();
    if (scheme == QLatin1String(kScheme) || scheme == QLatin1String("data")
        || scheme == QLatin1String("blob") || scheme == QLatin1String("about"))
        return;
    info.block(true);
    emit refused(info.requestUrl());
}

void FolderSchemeHandler::setContent(const QByteArray& content, const QByteArray& contentType,
                                     const QString& folder)
{
    m_content = content;
    m_contentType = contentType;
    m_folder = cleanFolder(folder);
}

void FolderSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QString path = job->requestUrl().path();
    if (path == m_folder) {
        // The engine reads the device after this function returns, so the buffer is the job's
        // child and lives as long as it.
        auto* buffer = new QBuffer(job);
        buffer->setData(m_content);
        buffer->open(QIODevice::ReadOnly);
        job->reply(m_contentType, buffer);
        return;
    }
    // Only what lies below the folder, also after ".." and symbolic links.
    const QString local = QDir::cleanPath(path);
    const QString real = QFileInfo(local).canonicalFilePath();
    // The folder is resolved as well, since it may itself be reached through a link: with /a/link
    // pointing to /b/doc, x.png resolves to /b/doc/x.png and has to be compared with /b/doc/. A
    // file that does not exist has an empty canonical path and is denied here.
    const QString realFolder = cleanFolder(QFileInfo(m_folder).canonicalFilePath());
    if (!local.startsWith(m_folder) || real.isEmpty() || !real.startsWith(realFolder)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    auto* file = new QFile(real, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(QMimeDatabase().mimeTypeForFile(real).name().toUtf8(), file);
}

WebPage::WebPage(QWidget* parent, PreviewObserver* observer)
    : QWebEngineView(parent),
      m_observer(observer),
      // No storage name: nothing of the page is written to disk.
      m_profile(new QWebEngineProfile()),
      m_interceptor(new RefusingInterceptor(m_profile)),
      m_handler(new FolderSchemeHandler(m_profile)),
      m_hideWhileRead(whileReadScript("tolvane-hide-while-read", kHideWhileRead,
                                      QWebEngineScript::DocumentCreation)),
      m_showWhenRead(whileReadScript("tolvane-show-when-read", kShowWhenRead,
                                     QWebEngineScript::DocumentReady))
{
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setUrlRequestInterceptor(m_interceptor);
    m_profile->installUrlSchemeHandler(kScheme, m_handler);
    m_page = new QWebEnginePage(m_profile);
    QWebEngineSettings* s = m_page->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    QWebEngineScript guard;
    guard.setName(QStringLiteral("tolvane-no-peer-connections"));
    guard.setSourceCode(QString::fromLatin1(kNoPeerConnections));
    guard.setInjectionPoint(QWebEngineScript::DocumentCreation);
    guard.setWorldId(QWebEngineScript::MainWorld);
    guard.setRunsOnSubFrames(true);
    m_page->scripts().insert(guard);
    setPage(m_page);
    connect(m_interceptor, &RefusingInterceptor::refused, this,
            [this](const QUrl& url) { m_observer->requestRefused(url); }, Qt::QueuedConnection);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // Also where the document never became ready (a load stopped half-way).
        if (m_page->scripts().contains(m_showWhenRead))
            m_page->runJavaScript(QString::fromLatin1(kShowWhenRead),
                                  QWebEngineScript::ApplicationWorld);
        if (m_restoreScroll) {
            m_restoreScroll = false;
            m_page->runJavaScript(QStringLiteral("window.scrollTo(%1, %2)")
                                      .arg(m_scroll.x())
                                      .arg(m_scroll.y()),
                                  QWebEngineScript::ApplicationWorld);
        }
        m_observer->loadFinished(ok);
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                if (status != QWebEnginePage::NormalTerminationStatus)
                    m_observer->pageFailed(pageEndedWhy(status, code));
            });
}

WebPage::~WebPage()
{
    // The page before its profile, which refuses to go while a page uses it.
    delete m_page;
    // It has no parent, so it is deleted here; the interceptor and the handler go with it as its
    // children.
    delete m_profile;
}

void WebPage::show(const QByteArray& content, const QByteArray& mimeType,
                   const QByteArray& charset, const QString& baseFolder)
{
    const QUrl target = folderUrl(cleanFolder(baseFolder));
    m_restoreScroll = m_page->url() == target;
    m_scroll = m_page->scrollPosition();
    m_handler->setContent(content, mimeType + "; charset=" + charset, baseFolder);
    QWebEngineScriptCollection& scripts = m_page->scripts();
    const bool hidden = content.size() >= kHiddenWhileReadFrom;
    if (hidden != scripts.contains(m_hideWhileRead)) {
        if (hidden) {
            scripts.insert(m_hideWhileRead);
            scripts.insert(m_showWhenRead);
        } else {
            scripts.remove(m_hideWhileRead);
            scripts.remove(m_showWhenRead);
        }
    }
    m_page->load(target);
}

qint64 WebPage::pageProcessId() const
{
    return m_page->renderProcessPid();
}

void WebPage::setJavaScriptEnabled(bool on)
{
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, on);
}

void WebPage::runScript(const QString& script, const std::function<void(const QVariant&)>& done)
{
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, done);
}

WebPreviewPlugin::WebPreviewPlugin()
{
    // Before the engine's first object: all of this is read once, when it starts.
    static const bool registered = [] {
        QWebEngineUrlScheme scheme(kScheme);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        QWebEngineUrlScheme::registerScheme(scheme);
        // Drawn in software: the engine then needs no OpenGL context shared from the
        // program's start, which every start would pay for, and runs without a GPU process.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        g_previousFilter = QLoggingCategory::installFilter(quietEngineStartReport);
        // Peer-to-peer traffic never passes the request interceptor. It may use a proxy only,
        // and the only proxy is a closed loopback port: nothing leaves, whatever a page's
        // script tries, also if a frame got hold of a peer connection before our script ran.
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        flags += " --force-webrtc-ip-handling-policy=disable_non_proxied_udp"
                 " --proxy-server=socks5://127.0.0.1:9 --proxy-bypass-list=<-loopback>";
        // With a screen reader listening, the page's content is exposed to it too; the engine
        // builds that tree only when told at its start.
        if (QAccessible::isActive())
            flags += " --force-renderer-accessibility";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
        return true;
    }();
    Q_UNUSED(registered);
}

PreviewPage* WebPreviewPlugin::createPage(QWidget* parent, PreviewObserver* observer,
                                          QString* error)
{
    Q_UNUSED(error);
    return new WebPage(parent, observer);
}

}  // namespace preview
