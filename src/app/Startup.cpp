/*
 * Runs the windowed program from creating its forms to destroying them, and holds the main-form
 * pointer and the exception handler in function-local statics. The application subclass catches
 * what event handlers throw and passes it to that handler, or to the log when none is set. The
 * splash is built before the main window and destroyed after it, on the failure path too.
 */
#include "app/Startup.h"

#include <QApplication>
#include <QPointer>
#include <memory>
#include <string>

#include "app/Dialogs.h"
#include "app/Headless.h"
#include "app/MainWindow.h"
#include "app/Splash.h"
#include "brushes/Repository.h"
#include "core/DebugLog.h"

namespace {

// A QPointer turns null when its widget is destroyed, so MainForm() cannot return a dangling
// pointer.
QPointer<QWidget>& MainFormRef() {
  static QPointer<QWidget> form;
  return form;
}

std::function<void(const std::exception&)>& Handler() {
  static std::function<void(const std::exception&)> h;
  return h;
}

// Exceptions that leave an event handler go to the installed handler instead of
// ending the process.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* e) override {
    try {
      return QApplication::notify(receiver, e);
    } catch (const std::exception& ex) {
      if (Handler()) {
        Handler()(ex);
      } else {
        DebugLogException("notify", ex);
      }
    } catch (...) {
      DebugLog("!!! UNHANDLED non-standard exception");
    }
    return false;
  }
};

}  // namespace

QWidget* MainForm() { return MainFormRef().data(); }
void SetMainForm(QWidget* form) { MainFormRef() = form; }

void SetApplicationExceptionHandler(std::function<void(const std::exception&)> handler) {
  Handler() = std::move(handler);
}

int RunWindowedApplication(int argc, char** argv, const TStartupOptions& options) {
  // Declared before the forms, so the application object is destroyed after them, as widgets
  // require.
  std::unique_ptr<QApplication> own;
  // QApplication keeps a reference to argc, which must stay valid for its whole life.
  static int sArgc;
  sArgc = argc;
  if (QApplication::instance() == nullptr) own = std::make_unique<TApplication>(sArgc, argv);
  // Hiding the splash must not end the event loop; closing the main form does that explicitly.
  QApplication::setQuitOnLastWindowClosed(false);
  int exitCode = 0;
  std::unique_ptr<TSplashForm> splash;
  std::unique_ptr<MainWindow> form1;
  try {
    // The splash is created first and is the main form until its timer fires.
    splash = std::make_unique<TSplashForm>(options.SplashDelayMs);
    SetMainForm(splash.get());
    splash->show();
    form1 = std::make_unique<MainWindow>();
    form1->SetArguments(CommandLineArguments(argc, argv));
    // The texture the selector offers first is the one "Add texture" uses until then.
    form1->SetStoredTexture(Repository().TextureList[1], 50.0f, 1.0f);
    if (options.OnCreated) options.OnCreated(*form1);
    if (options.OnInitialised) {
      MainWindow* f = form1.get();
      // The hook is copied, so it does not depend on options staying alive.
      form1->OnInitialised = [f, hook = options.OnInitialised] { hook(*f); };
    }
    exitCode = QApplication::exec();
    form1->FormDestroy();
    form1.reset();
    splash.reset();
  } catch (const std::exception& e) {
    form1.reset();
    splash.reset();
    ShowMessage(std::string("Marquevellin startup error: ") + e.what() +
                "\r\n\r\nThe application will now exit.");
  }
  // The handler may refer to the main window, which is gone by now.
  SetApplicationExceptionHandler(nullptr);
  SetMainForm(nullptr);
  return exitCode;
}
