// Keeps a key held with Alt or Ctrl out of a pane when no menu or shortcut took it: Alt+F
// would otherwise type "f".
#pragma once

class QWidget;

// Installs the guard on pane; it lives as long as the pane.
void guardPaneKeys(QWidget* pane);
