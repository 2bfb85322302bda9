// Start-up of the program, shared by the executable and its smoke test.
#pragma once

class QApplication;

// Loads Qt's Japanese texts and sets the engine up; call once after creating the application.
void setUpApplication(QApplication& app);

// The whole program: returns the process exit code.
int runTolvane(int argc, char** argv);

// The program with its window, for a command line that is not answered without one.
int runWindow(int argc, char** argv);
