// What the file command tests share: the messages they expect, the fixture files, and a main
// window with a temporary folder for the documents each test function writes.
#pragma once

#include "FileTestSupport.h"
#include "MainWindowTest.h"
#include "core/ui/DialogService.h"
#include "core/xml/XmlDocument.h"
#include "frmMainTestAccess.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <memory>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace testsupport {

inline const QString kReadFailed = QStringLiteral("ファイルの読み込みに失敗しました。");
inline const QString kOverwrite = QStringLiteral("上書きします。よろしいですか？");
inline const QString kXmlSaveFailed = QStringLiteral("保存に失敗しました。XMLを確認してください。");
inline const QString kXslSaveFailed = QStringLiteral("保存に失敗しました。XSLを確認してください。");
inline const QString kNewWriteFailed = QStringLiteral("ファイルの書き込みに失敗しました。");
inline const QString kSkeleton = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" >"
    "</xsl:stylesheet>");

// What follows message on a line of its own in a failure box: the system's reason; a null
// string when the box does not have that form.
inline QString reasonAfter(const QString& shown, const QString& message)
{
    if (!shown.startsWith(message + QLatin1Char('\n')))
        return QString();
    const QString reason = shown.mid(message.size() + 1);
    return reason.isEmpty() || reason.contains(QLatin1Char('\n')) ? QString() : reason;
}

inline QString fixture(const QString& name)
{
    return qEnvironmentVariable("TOLVANE_TEST_DATA") + QStringLiteral("/files/") + name;
}

// A file that cannot be read compares unequal to any content, an empty one included.
inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    return writeBytes(path, bytes);
}

// The markup the engine gives for a text, as a pane shows it.
inline QString serialised(const QString& text)
{
    xml::Document doc;
    if (!doc.loadXML(text))
        return QStringLiteral("<not well-formed>");
    return QString(doc.xml())
        .replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

// A stylesheet of about 55 bytes a line, to outgrow a lowered file size limit.
inline QString stylesheetOfLines(int lines)
{
    QString s = QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                               "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\r\n");
    for (int i = 0; i < lines; ++i)
        s += QStringLiteral("<!-- 行 %1 でファイルを大きくする -->\r\n").arg(i);
    return s + QStringLiteral("</xsl:stylesheet>");
}

#ifndef _WIN32
// Writes past `limit` bytes fail as on a full disk, for root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = m_old;
        r.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
};
#endif

}  // namespace testsupport

Q_DECLARE_METATYPE(FileDialogRequest::Kind)

// The main window of MainWindowTest and an empty folder for the documents, per test function.
class FileCommandTest : public MainWindowTest {
    Q_OBJECT

private slots:
    void init()
    {
        m_docs = std::make_unique<QTemporaryDir>();
        QVERIFY(m_docs->isValid());
        openMainWindow();
    }

    void cleanup()
    {
        setDialogService(m_dialogs.get());  // a test may have switched to the real dialogs
        closeMainWindow();
        m_docs.reset();
    }

protected:
    QString doc(const QString& name) const { return m_docs->filePath(name); }

    QString copyFixture(const QString& name, const QString& as = QString()) const
    {
        const QString target = doc(as.isEmpty() ? name : as);
        QFile::remove(target);
        if (!QFile::copy(testsupport::fixture(name), target))
            return QString();
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return target;
    }

    // Gives the pane a text and the state "saved", so that every change shows.
    void setPane(TextPane* pane, const QString& text)
    {
        pane->setText(text);
        if (pane == controls(*m_w).txtXML)
            m_w->mblnXMLChanged = false;
        else
            m_w->mblnXSLChanged = false;
    }

    std::unique_ptr<QTemporaryDir> m_docs;
};
