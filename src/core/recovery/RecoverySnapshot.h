// What a recovery file holds of the main window, whichever form the file has.
#pragma once

#include <QString>

namespace recovery {

struct Snapshot {
    qint64 savedAt = 0;  // ms since the epoch, UTC
    QString xmlPath;
    QString xslPath;
    QString xmlText;  // exactly as the pane reads, CR LF line breaks
    QString xslText;
    // The XML pane held the file at xmlPath unchanged (xmlText is empty): it is opened again
    // from there.
    bool xmlFromFile = false;
};

}  // namespace recovery
