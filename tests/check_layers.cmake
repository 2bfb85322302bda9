# The layer rule, read from the #include lines under src/:
#   - nothing under core/ includes a gui/ header or a Qt Gui or Qt Widgets header;
#   - no folder includes another that includes it back, directly or through others;
#   - no two files (a file with its header and its own private header counting as one)
#     include each other, and in gui/main only frmMain and Application include frmMain.h.
# A folder is the directory of a file relative to src/ ("core/xml", "gui/main").
#
#   cmake [-DSRC=<src folder>] [-DQT_GUI_HEADER_DIRS=<dir;dir>] -P check_layers.cmake
#
# QT_GUI_HEADER_DIRS are the QtGui and QtWidgets header folders: any header found there counts
# as a Gui or Widgets header. Without them, the module prefixes and a list of the usual class
# headers still do.
cmake_minimum_required(VERSION 3.25)

if(NOT SRC)
  get_filename_component(SRC "${CMAKE_CURRENT_LIST_DIR}/../src" ABSOLUTE)
endif()

set(gui_modules QtGui QtWidgets QtOpenGL QtOpenGLWidgets QtPrintSupport QtSvg QtSvgWidgets
                QtQuick QtQml QtWebEngineWidgets)
set(known_gui_headers
  QAbstractButton QAction QActionGroup QApplication QBrush QCheckBox QClipboard QCloseEvent
  QColor QComboBox QCursor QDesktopServices QDialog QDialogButtonBox QDockWidget QDrag
  QDropEvent QFileDialog QFocusEvent QFont QFontDatabase QFontMetrics QFontMetricsF QFrame
  QGridLayout QGuiApplication QHBoxLayout QIcon QImage QInputDialog QInputEvent QKeyEvent
  QKeySequence QLabel QLayout QLineEdit QListWidget QMainWindow QMenu QMenuBar QMessageBox
  QMouseEvent QPaintEvent QPainter QPalette QPen QPixmap QPlainTextEdit QProgressDialog
  QPushButton QResizeEvent QScreen QScrollBar QShortcut QSplitter QSplitterHandle QStatusBar
  QStyle QSyntaxHighlighter QTabWidget QTextBlock QTextCharFormat QTextCursor QTextDocument
  QTextEdit QTextFormat QTextLayout QTextOption QToolBar QTreeWidget QUndoStack QVBoxLayout
  QValidator QWheelEvent QWidget QWindow)

set(problems "")
set(part_edges "")

file(GLOB_RECURSE sources RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.hpp" "${SRC}/*.cpp")
list(SORT sources)
set(folders "")
foreach(file IN LISTS sources)
  get_filename_component(folder "${file}" DIRECTORY)
  if(folder STREQUAL "")
    set(folder ".")
  endif()
  list(APPEND folders "${folder}")
  file(STRINGS "${SRC}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(quoted "${CMAKE_MATCH_1}")
    set(header "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "^[ \t]+" "" shown "${line}")

    # The folder a quoted include lands in: written from src/, or beside the file.
    set(target "")
    if(quoted STREQUAL "\"")
      if(EXISTS "${SRC}/${header}")
        set(resolved "${header}")
      elseif(EXISTS "${SRC}/${folder}/${header}")
        set(resolved "${folder}/${header}")
      else()
        set(resolved "")
      endif()
      if(resolved)
        get_filename_component(abs "${SRC}/${resolved}" ABSOLUTE)
        file(RELATIVE_PATH rel "${SRC}" "${abs}")
        get_filename_component(target "${rel}" DIRECTORY)
        if(target STREQUAL "")
          set(target ".")
        endif()
        # The main window's header is its own and the application's: every other part of the
        # window reaches it through the Workspace interface.
        if(rel STREQUAL "gui/main/frmMain.h" AND folder STREQUAL "gui/main"
           AND NOT file MATCHES "^gui/main/(frmMain|Application)\\.(h|cpp)$")
          list(APPEND problems "src/${file}: ${shown}: only frmMain and Application include the main window's header")
        endif()
        # A part is a file with its header (and its own private header X_p.h); parts include
        # each other never.
        string(REGEX REPLACE "\\.[^./]+$" "" from_part "${file}")
        string(REGEX REPLACE "\\.[^./]+$" "" to_part "${rel}")
        if(NOT from_part STREQUAL to_part AND NOT "${from_part}_p" STREQUAL to_part
           AND NOT "${to_part}_p" STREQUAL from_part)
          string(MAKE_C_IDENTIFIER "${from_part}" from_part_id)
          string(MAKE_C_IDENTIFIER "${to_part}" to_part_id)
          list(APPEND part_edges "${from_part}>${to_part}")
          if(NOT DEFINED "part_why_${from_part_id}_${to_part_id}")
            set("part_why_${from_part_id}_${to_part_id}" "src/${file}: ${shown}")
          endif()
        endif()
      endif()
    endif()

    if(folder MATCHES "^core(/|$)")
      set(bad "")
      if(target MATCHES "^gui(/|$)" OR header MATCHES "^gui/")
        set(bad "a gui header")
      else()
        string(REGEX MATCH "^[^/]+" module "${header}")
        get_filename_component(name "${header}" NAME)
        if(header MATCHES "/" AND module IN_LIST gui_modules)
          set(bad "a ${module} header")
        elseif(NOT target)
          foreach(dir IN LISTS QT_GUI_HEADER_DIRS)
            if(EXISTS "${dir}/${name}" AND NOT IS_DIRECTORY "${dir}/${name}")
              get_filename_component(module "${dir}" NAME)
              set(bad "a ${module} header")
              break()
            endif()
          endforeach()
          if(NOT bad AND name IN_LIST known_gui_headers)
            set(bad "a Qt Gui or Widgets header")
          endif()
        endif()
      endif()
      if(bad)
        list(APPEND problems "src/${file}: ${shown}: core includes ${bad}")
      endif()
    endif()

    if(target AND NOT target STREQUAL folder)
      string(MAKE_C_IDENTIFIER "${folder}" from_id)
      string(MAKE_C_IDENTIFIER "${target}" to_id)
      if(NOT target IN_LIST "edges_${from_id}")
        list(APPEND "edges_${from_id}" "${target}")
        set("why_${from_id}_${to_id}" "src/${file}: ${shown}")
      endif()
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES folders)

# A loop through each folder, found breadth first: the shortest one that comes back to it.
set(reported "")
foreach(start IN LISTS folders)
  if(start IN_LIST reported)
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "${start}" start_id)
  set(queue "${start}")
  set(seen "${start}")
  set(loop_end "")
  while(queue AND NOT loop_end)
    list(POP_FRONT queue node)
    string(MAKE_C_IDENTIFIER "${node}" node_id)
    foreach(next IN LISTS "edges_${node_id}")
      if(next STREQUAL start)
        set(loop_end "${node}")
        break()
      endif()
      if(NOT next IN_LIST seen)
        list(APPEND seen "${next}")
        list(APPEND queue "${next}")
        string(MAKE_C_IDENTIFIER "${next}" next_id)
        set("parent_${start_id}_${next_id}" "${node}")
      endif()
    endforeach()
  endwhile()
  if(NOT loop_end)
    continue()
  endif()
  # Back from the last folder to the first, then written forwards.
  set(path "${start}")
  set(node "${loop_end}")
  while(NOT node STREQUAL start)
    list(PREPEND path "${node}")
    string(MAKE_C_IDENTIFIER "${node}" node_id)
    set(node "${parent_${start_id}_${node_id}}")
  endwhile()
  list(PREPEND path "${start}")
  list(JOIN path " -> " chain)
  set(detail "")
  list(LENGTH path n)
  math(EXPR last "${n} - 2")
  foreach(i RANGE 0 ${last})
    math(EXPR j "${i} + 1")
    list(GET path ${i} a)
    list(GET path ${j} b)
    string(MAKE_C_IDENTIFIER "${a}" a_id)
    string(MAKE_C_IDENTIFIER "${b}" b_id)
    string(APPEND detail "\n    ${why_${a_id}_${b_id}}")
  endforeach()
  list(APPEND problems "folders include each other: ${chain}${detail}")
  list(APPEND reported ${path})
endforeach()

# Two parts (a file with its header) that include each other.
list(REMOVE_DUPLICATES part_edges)
foreach(edge IN LISTS part_edges)
  string(REPLACE ">" ";" ends "${edge}")
  list(GET ends 0 a)
  list(GET ends 1 b)
  if("${b}>${a}" IN_LIST part_edges AND a STRLESS b)
    string(MAKE_C_IDENTIFIER "${a}" a_id)
    string(MAKE_C_IDENTIFIER "${b}" b_id)
    list(APPEND problems "files include each other: ${a} <-> ${b}\n    ${part_why_${a_id}_${b_id}}\n    ${part_why_${b_id}_${a_id}}")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "The layer rule is broken:\n  ${text}")
endif()
list(LENGTH sources file_count)
list(LENGTH folders folder_count)
message(STATUS "Layers: ${file_count} files in ${folder_count} folders under src/, no break")
