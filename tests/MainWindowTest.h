// A base for tests of the main window: each test function gets a fresh program folder, a
// scripted dialog layer and a started, shown frmMain; at its end every scripted answer must
// have been used and no unscripted dialog may have come up.
#pragma once

#include "GuiTestSupport.h"
#include "ScriptedDialogs.h"
#include "gui/main/frmMain.h"
#include "gui/result/frmDebug.h"

#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class MainWindowTest : public QObject {
    Q_OBJECT

protected:
    // rememberedSettings: the window comes back as the last one was left, instead of as on a
    // first start.
    void openMainWindow(bool rememberedSettings = false)
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_dialogs = std::make_unique<ScriptedDialogs>();
        if (!rememberedSettings)
            testsupport::forgetWindowSettings();
        m_w = std::make_unique<frmMain>(testsupport::makeProgramFolder(*m_dir));
        QVERIFY(m_w->initialize());
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    }

    void closeMainWindow()
    {
        if (frmDebug* r = m_w ? m_w->existingResultWindow() : nullptr)
            delete r;
        if (m_w)
            m_w->mblnXMLChanged = m_w->mblnXSLChanged = false;
        m_w.reset();
        QVERIFY2(m_dialogs->allAnswered(), "a scripted answer was not used");
        QVERIFY(!m_dialogs->unexpected);
        m_dialogs.reset();
        m_dir.reset();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<frmMain> m_w;
};
