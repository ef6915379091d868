#pragma once
// The windowed road of the program's start: the splash, the main window and the
// event loop.
#include <exception>
#include <functional>

class QWidget;
class MainWindow;

// The application's main form: the splash until its timer hands the role over to
// the main window. Closing the main form ends the application.
QWidget* MainForm();
void SetMainForm(QWidget* form);

struct TStartupOptions {
  int SplashDelayMs = 5200;
  // Runs right after the main window was created (before the event loop).
  std::function<void(MainWindow&)> OnCreated;
  // Runs once the main window's initialisation step is done.
  std::function<void(MainWindow&)> OnInitialised;
};

// Creates the forms in their order, runs the event loop and tears down; the
// process's exit code. A failure is shown as the start-up error.
int RunWindowedApplication(int argc, char** argv, const TStartupOptions& options = {});

// Receives exceptions that escape event handlers (the main window installs its
// handler at creation). Only the application made by RunWindowedApplication
// catches them.
void SetApplicationExceptionHandler(std::function<void(const std::exception&)> handler);
