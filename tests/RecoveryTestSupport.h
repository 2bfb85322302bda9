// What the recovery tests share: a main window whose recovery folder lies in a temporary home
// of its own, the scripted dialogs, and the checks that end each test.
#pragma once

#include "GuiTestSupport.h"
#include "ScriptedDialogs.h"
#include "core/recovery/Recovery.h"
#include "gui/main/frmMain.h"
#include "gui/result/frmDebug.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace testsupport {

class RecoveryFixture {
protected:
    // The test mode's data folder under the temporary home.
    QString folder() const
    {
        return m_data->path() + QStringLiteral("/.qttest/share/Tolvane/recovery");
    }

    std::unique_ptr<frmMain> newWindow()
    {
        auto w = std::make_unique<frmMain>(makeProgramFolder(*m_program));
        if (!w->initialize())
            return nullptr;
        w->show();
        return w;
    }

    // For init(): recovery files of the tests never reach the user's own folder, nor another
    // test's.
    void setUp()
    {
        m_program = std::make_unique<QTemporaryDir>();
        m_data = std::make_unique<QTemporaryDir>();
        qputenv("HOME", m_data->path().toUtf8());
        QCOMPARE(Recovery::defaultFolder(), folder());
        m_dialogs = std::make_unique<ScriptedDialogs>();
        m_w = newWindow();
    }

    // For cleanup().
    void tearDown()
    {
        if (frmDebug* r = m_w ? m_w->existingResultWindow() : nullptr)
            delete r;
        m_w.reset();
        QVERIFY2(m_dialogs->allAnswered(), "a scripted answer was not used");
        QVERIFY(!m_dialogs->unexpected);
        m_dialogs.reset();
        m_data.reset();
        m_program.reset();
    }

    std::unique_ptr<QTemporaryDir> m_program;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<frmMain> m_w;
};

}  // namespace testsupport
