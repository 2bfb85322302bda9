#include "files/DocumentCommands.h"

#include "app/Dialogs.h"
#include "app/TextPane.h"
#include "files/PathHelpers.h"
#include "xml/XmlDocument.h"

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
void showDocument(TextPane& pane, const xml::Document& doc)
{
    pane.setText(doc.xml());
}

}  // namespace

void xmlOpen(Workbench& wb)
{
    const QString path = wb.chooseFile(1);
    if (path.isEmpty())
        return;
    xmlOpenPath(wb, path);
}

void xmlOpenPath(Workbench& wb, const QString& path)
{
    xml::Document doc;
    if (!doc.load(path)) {
        dialogs().information(wb.owner, text(kReadFailed) + doc.parseError().reason);
        return;
    }
    showDocument(wb.txtXML, doc);
    wb.mstrXMLPath = path;
    wb.mblnXMLChanged = false;
}

void xmlSaveWithName(Workbench& wb)
{
    xml::Document doc;
    if (doc.loadXMLUtf8(wb.txtXML.textUtf8())) {
        wb.mstrXMLPath.clear();
        const QString name = wb.chooseFile(3);
        if (name.isEmpty())
            return;
        wb.mstrXMLPath = name;
        if (!mayWrite(wb, wb.mstrXMLPath))
            return;
        if (doc.save(wb.mstrXMLPath).ok) {
            wb.mblnXMLChanged = false;
            return;
        }
    }
    // After a failed write the reason is empty: the text itself parsed.
    dialogs().information(wb.owner, text(kXmlSaveFailed) + doc.parseError().reason);
}

void xslOpen(Workbench& wb)
{
    const QString path = wb.chooseFile(2);
    if (path.isEmpty())
        return;
    xslOpenPath(wb, path);
}

void xslOpenPath(Workbench& wb, const QString& path)
{
    xml::Document doc;
    if (!doc.load(path)) {
        dialogs().information(wb.owner, text(kReadFailed));
        return;
    }
    showDocument(wb.txtXSL, doc);
    wb.mstrXSLPath = path;
    wb.mblnXSLChanged = false;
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
    showDocument(wb.txtXSL, doc);
    if (doc.save(wb.mstrXSLPath).ok)
        wb.mblnXSLChanged = false;
    else
        dialogs().information(wb.owner, text(kNewWriteFailed));
}

void xslSave(Workbench& wb, int index)
{
    xml::Document doc;
    if (doc.loadXMLUtf8(wb.txtXSL.textUtf8())) {
        if (index == 1 || wb.mstrXSLPath.isEmpty()) {
            wb.mstrXSLPath.clear();
            const QString name = wb.chooseFile(6);
            if (name.isEmpty())
                return;
            wb.mstrXSLPath = name;
        }
        if (doc.save(wb.mstrXSLPath).ok) {
            wb.mblnXSLChanged = false;
            return;
        }
    }
    dialogs().information(wb.owner, text(kXslSaveFailed) + doc.parseError().reason);
}

void loadTemplate(Workbench& wb)
{
    // A missing or broken template empties the pane; there is nothing to report.
    xml::Document doc;
    doc.load(wb.programFolder + pathSeparator() + QStringLiteral("template.xml"));
    showDocument(wb.txtXSL, doc);
}

}  // namespace files
