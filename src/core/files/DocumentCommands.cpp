#include "core/files/DocumentCommands.h"

#include "core/files/FileChooser.h"
#include "core/files/PathHelpers.h"
#include "core/ui/DialogService.h"
#include "core/xml/XmlDocument.h"

#include <QTimer>

#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace files {

namespace {

const char* const kReadFailed = "ファイルの読み込みに失敗しました。";
const char* const kOverwrite = "上書きします。よろしいですか？";
const char* const kXmlSaveFailed = "保存に失敗しました。XMLを確認してください。";
const char* const kXslSaveFailed = "保存に失敗しました。XSLを確認してください。";
const char* const kNewWriteFailed = "ファイルの書き込みに失敗しました。";

// One line, declared Shift_JIS, with a single space before the start tag's ">".
const char* const kStylesheetSkeleton =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" >"
    "</xsl:stylesheet>";

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A failed write names the system's reason on a line of its own.
QString withReason(const QString& message, const QString& reason)
{
    return reason.isEmpty() ? message : message + QLatin1Char('\n') + reason;
}

// True when the user lets a file at path be replaced. A file whose existence cannot be told
// is treated as existing: the question costs one click, a wrong guess the user's file.
bool mayWrite(Workbench& wb, const QString& path)
{
    if (fileExists(path) == Existence::Absent)
        return true;
    return dialogs().okCancel(wb.owner, text(kOverwrite));
}

// Replaces the pane's text by the document's; setting the text marks the pane, so the caller
// clears the flag afterwards where the document is the file's.
void showDocument(PaneText& pane, const xml::Document& doc)
{
    pane.setTextUtf8(doc.xmlUtf8());
}

// One pane of the workbench with the state that belongs to it.
struct Side {
    PaneText* Workbench::*pane;
    QString Workbench::*path;
    bool Workbench::*changed;
};
constexpr Side kXml {&Workbench::txtXML, &Workbench::mstrXMLPath, &Workbench::mblnXMLChanged};
constexpr Side kXsl {&Workbench::txtXSL, &Workbench::mstrXSLPath, &Workbench::mblnXSLChanged};

// How the open and save commands of one pane differ.
struct Preset {
    Side side;
    int openKind;  // file chooser preset of the open dialog
    int saveKind;  // ... and of the save dialog
    bool reasonOnReadFailure;
    bool askOverwrite;  // the save dialog's name may replace a file unasked otherwise
    const char* saveFailed;
};
const Preset kXmlPreset {kXml, 1, 3, true, true, kXmlSaveFailed};
const Preset kXslPreset {kXsl, 2, 6, false, false, kXslSaveFailed};

void openPath(Workbench& wb, const Preset& p, const QString& path);

void openWith(Workbench& wb, const Preset& p)
{
    const QString path = wb.chooseFile(p.openKind);
    if (path.isEmpty())
        return;
    openPath(wb, p, path);
}

// The file's text as the pane shows it, or the failure reported. The text is written while
// the file is parsed: the whole tree (about 8 bytes per byte of the file) is never held.
std::optional<QByteArray> readFileText(Workbench& wb, const Preset& p, const QString& path)
{
    xml::Document doc;
    QByteArray utf8;
    if (!doc.loadText(path, &utf8)) {
        if (wb.addMessages) {
            // The file is not in the pane: its row tells only where the error is.
            const xml::ParseError& e = doc.parseError();
            MessageRow row;
            row.target = MessageRow::Target::File;
            row.file = path;
            row.line = e.line;
            row.column = e.linepos;
            row.text = e.reason;
            wb.addMessages({row});
        }
        dialogs().information(wb.owner,
                              text(kReadFailed)
                                  + (p.reasonOnReadFailure ? doc.parseError().reason : QString()));
        return std::nullopt;
    }
    return utf8;
}

void showFile(Workbench& wb, const Preset& p, const QString& path)
{
    std::optional<QByteArray> utf8 = readFileText(wb, p, path);
    if (!utf8)
        return;
    (wb.*p.side.pane)->setTextUtf8(std::move(*utf8));
    wb.*p.side.path = path;
    wb.*p.side.changed = false;
    rememberFileUsed(path);
}

// The parse, its serialisation and the conversions are freed by now, but the heap would keep
// their pages: 8 bytes per byte of a 50 MB file. Handing them back takes tens of milliseconds,
// so it waits until the opened text is on screen; opens in a row share one.
void trimHeapSoon()
{
#if defined(__GLIBC__)
    static bool pending = false;
    if (pending)
        return;
    pending = true;
    QTimer::singleShot(std::chrono::milliseconds(250), [] {
        pending = false;
        malloc_trim(0);
    });
#endif
}

void openPath(Workbench& wb, const Preset& p, const QString& path)
{
    showFile(wb, p, path);
    trimHeapSoon();
}

// Saves the pane's text over the held file, or under a name asked for first when askName is
// set. A text that does not parse is never written: the failure names the parser's reason.
void saveWith(Workbench& wb, const Preset& p, bool askName)
{
    QString& held = wb.*p.side.path;
    xml::Document doc;
    if (doc.loadXMLUtf8((wb.*p.side.pane)->textUtf8())) {
        if (askName) {
            held.clear();
            const QString name = wb.chooseFile(p.saveKind);
            if (name.isEmpty())
                return;
            held = name;
            if (p.askOverwrite && !mayWrite(wb, held))
                return;
        }
        const xml::SaveResult saved = doc.save(held);
        if (saved.ok) {
            wb.*p.side.changed = false;
            rememberFileUsed(held);
            return;
        }
        // The text parsed, so the parser has no reason to give; the system has.
        dialogs().information(wb.owner, withReason(text(p.saveFailed), saved.description));
        return;
    }
    dialogs().information(wb.owner, text(p.saveFailed) + doc.parseError().reason);
}

}  // namespace

void xmlOpen(Workbench& wb)
{
    openWith(wb, kXmlPreset);
}

void xmlOpenPath(Workbench& wb, const QString& path)
{
    openPath(wb, kXmlPreset, path);
}

void xmlSaveWithName(Workbench& wb)
{
    saveWith(wb, kXmlPreset, true);
}

void xslOpen(Workbench& wb)
{
    openWith(wb, kXslPreset);
}

void xslOpenPath(Workbench& wb, const QString& path)
{
    openPath(wb, kXslPreset, path);
}

void xslNew(Workbench& wb)
{
    const QString path = wb.chooseFile(4);
    if (path.isEmpty())
        return;
    if (!mayWrite(wb, path))
        return;
    wb.mstrXSLPath = path;
    xml::Document doc;
    doc.loadXML(text(kStylesheetSkeleton));
    showDocument(*wb.txtXSL, doc);
    const xml::SaveResult saved = doc.save(wb.mstrXSLPath);
    if (saved.ok) {
        wb.mblnXSLChanged = false;
        rememberFileUsed(wb.mstrXSLPath);
    } else {
        dialogs().information(wb.owner, writeFailedMessage(saved.description));
    }
}

void xslSave(Workbench& wb, int index)
{
    saveWith(wb, kXslPreset, index == 1 || wb.mstrXSLPath.isEmpty());
}

void loadTemplate(Workbench& wb)
{
    // A missing or broken template empties the pane; there is nothing to report.
    xml::Document doc;
    doc.load(wb.programFolder + pathSeparator() + QStringLiteral("template.xml"));
    showDocument(*wb.txtXSL, doc);
}

QString writeFailedMessage(const QString& reason)
{
    return withReason(text(kNewWriteFailed), reason);
}

}  // namespace files
