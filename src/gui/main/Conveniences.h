// What the main window remembers between starts and the small aids around the panes: recent
// files, dropped files, 整形, the title, moving the focus with F6, the font size, the help menu.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class Workspace;
class QAction;
class QMenu;
class TextPane;

class WindowConveniences : public QObject {
    Q_OBJECT
public:
    enum class Kind { Xml, Xsl };
    static constexpr int kRecentPerKind = 10;

    // Builds the menus and shortcuts and gives the window what was remembered; nothing
    // remembered leaves it as it is.
    explicit WindowConveniences(Workspace& w, QObject* parent = nullptr);

    // Writes what is remembered; called when the window closes.
    void save() const;

    QStringList recentFiles(Kind kind) const;
    // Opens an entry of the recent list as the open commands open a file; a file that is
    // gone is taken off the list with a message.
    void openRecent(Kind kind, const QString& path);
    // Notes the files the panes belong to now, for the recent lists and the title.
    void noteFiles();
    // Pretty-prints the pane as one undo step; a text that does not parse is refused with
    // its error.
    void prettyPrint(TextPane* pane);
    // F6 (forward) and Shift+F6: the XML pane, the stylesheet pane, the result window.
    void moveFocus(bool forward);
    void setFontSize(int points);
    int fontSize() const;
    void updateTitle();

    QMenu* mnuRecent = nullptr;
    QAction* mnuPrettyPrint = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuShortcuts = nullptr;
    QAction* mnuAbout = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void restore();
    void addRecent(Kind kind, const QString& path);
    void fillRecentMenu();
    TextPane* lastPane() const;

    Workspace& m_w;
    QStringList m_recent[2];
    TextPane* m_lastPane = nullptr;
};
