// The main window's side of the script editor: opening it and running its scripts.
#include <QScreen>
#include <algorithm>
#include <memory>

#include "app/Controls.h"
#include "app/DictionaryForms.h"
#include "app/MainMenu.h"
#include "app/MainWindow.h"
#include "app/WindowScriptHost.h"
#include "app/WorkspaceBridge.h"
#include "core/DebugLog.h"
#include "core/Dictionary.h"
#include "platform/MainThread.h"
#include "platform/Threads.h"
#include "scripting/ScriptEditor.h"
#include "scripting/ScriptParser.h"
#include "workspace/CanvasView.h"

// Opens the script editor beside the main window and runs its scripts on the current picture. A
// run is checked and parsed on the main thread, then handed to a worker that works on snapshots
// and reports back through Synchronize. The shared TScriptRun carries input and results between
// the two threads, and FScriptRunning keeps a second run out until the results have been taken
// over. However a run ends, the editor is told through FinishRun.
void MainWindow::ScriptMIClick() {
  if (FMainMenu) FMainMenu->MenuContainer()->hide();
  ShowScriptEditor();
}

void MainWindow::ShowScriptEditor() {
  DebugLog("ShowScriptEditor: enter");
  if (!VOdImage()) {
    DebugLog("ShowScriptEditor: VOdImage=nil -> exit");
    return;
  }
  // The host is made on first use and then kept, because both the editor and the engine hold on to
  // it. RunScriptOnCurrentImage does the same, in case a script is run without the editor having
  // been opened.
  if (!FScriptHost) FScriptHost = std::make_unique<TWindowScriptHost>(*this);
  // The form is created once and reused; later calls just refresh its state and show it again.
  if (!FormScriptEditor) {
    DebugLog("ShowScriptEditor: creating TFormScriptEditor");
    FormScriptEditor = new TFormScriptEditor(*FScriptHost, this);
    DebugLog("ShowScriptEditor: form created");
    FormScriptEditor->OnRunScript = [this](QObject* sender, const std::string& text) {
      OnScriptEditorRun(sender, text);
    };
    if (GetCurrentLanguage() != "en") {
      DebugLog("ShowScriptEditor: TranslateComponent");
      TranslateComponent(FormScriptEditor);
    }
  }
  DebugLog("ShowScriptEditor: SetCurrentState");
  FormScriptEditor->SetCurrentState();
  DebugLog("ShowScriptEditor: Show");
  FormScriptEditor->show();
  DebugLog("ShowScriptEditor: FitTranslatedTexts");
  // Fitting the texts is cosmetic, so a failure is logged and the editor still opens.
  try {
    FitTranslatedTexts(FormScriptEditor);
    DebugLog("ShowScriptEditor: FitTranslatedTexts done");
  } catch (const std::exception& e) {
    DebugLogException("ShowScriptEditor.FitTranslatedTexts", e);
  }
  const QRect main = frameGeometry();
  const QScreen* screen = this->screen();
  const QRect work = screen ? screen->availableGeometry() : main;
  // The height is limited first, because the centring below needs the editor's final frame size.
  FormScriptEditor->FitToHeight(work.height());
  const QRect ed = FormScriptEditor->frameGeometry();
  // Centred on the window, but never with its title bar or buttons off the screen.
  const int left = std::clamp(main.left() + (main.width() - ed.width()) / 2, work.left(),
                              std::max(work.left(), work.right() + 1 - ed.width()));
  // QRect::bottom is the last row inside, hence the + 1: with rows 0 to 1079 and an editor 600
  // high, top is at most 480. The inner max covers an editor taller than the screen area, keeping
  // the upper limit from falling below the lower one, which std::clamp requires.
  const int top = std::clamp(main.top() + (main.height() - ed.height()) / 2, work.top(),
                             std::max(work.top(), work.bottom() + 1 - ed.height()));
  FormScriptEditor->move(left, top);
  DebugLog("ShowScriptEditor: positioned");
  DebugLog("ShowScriptEditor: LinkScriptEditorWindow");
  LinkScriptEditorWindow();
  DebugLog("ShowScriptEditor: done");
}

// The editor is a tool window of this one: it stays above it and goes with it.
void MainWindow::LinkScriptEditorWindow() {
  if (!FormScriptEditor) return;
  FormScriptEditor->raise();
  FormScriptEditor->activateWindow();
}

void MainWindow::UnlinkScriptEditorWindow() {}

void MainWindow::CloseScriptEditorForDialog() {
  // Hides the form without deleting it, so ShowScriptEditor finds the same one again.
  if (FormScriptEditor && FormScriptEditor->isVisible()) {
    UnlinkScriptEditorWindow();
    FormScriptEditor->hide();
  }
}

void MainWindow::OnScriptEditorRun(QObject*, const std::string& scriptText) {
  RunScriptOnCurrentImage(scriptText);
}

TScriptContext MainWindow::BuildScriptContext() const {
  TScriptContext c;
  // Images are copied into the context only when present; otherwise its defaults stay.
  if (gfx::Image frame = CurrentFrameBitmap()) c.CurrentFrameBitmap = frame;
  c.FrameMarginSize = int(std::lround(StoredFrameSize));
  c.FrameMarginColor = StoredFrameColor;
  c.TextureStrength = int(std::lround(StoredTextureStrength()));
  c.TextureScale = StoredTextureScale();
  if (gfx::Image texture = StoredTextureBitmap()) c.CurrentTextureBitmap = texture;
  return c;
}

namespace {

// What one run captured and what it ended with.
struct TScriptRun {
  std::vector<TScriptCommand> Script;
  // The pictures as they were at the start; the engine works from these and not from the window's
  // current images.
  gfx::Image SourceSnap, WorkingSnap;
  TScriptContext Context;
  gfx::Image ResultImage, ResultSourceImage;
  std::string ErrorMsg;
};

}  // namespace

void MainWindow::RunScriptOnCurrentImage(const std::string& scriptText) {
  // Each refusal goes to the editor as the end of the run, since it waits for one even when
  // nothing was started.
  const auto refuse = [this](const std::string& why) {
    if (FormScriptEditor) FormScriptEditor->FinishRun(why);
  };
  if (!VOdImage() || !VOdSourceImage()) return refuse("No image loaded");
  if (FScriptRunning || IsEffectRunning() || FManualBrushFrameOpen)
    return refuse("Another operation is running");
  // Shared ownership keeps the run alive after this function returns, while the worker still uses
  // it.
  auto run = std::make_shared<TScriptRun>();
  std::vector<std::string> errors;
  if (!ParseScript(SplitScriptLines(scriptText), run->Script, errors))
    return refuse(errors.front());
  if (!FScriptHost) FScriptHost = std::make_unique<TWindowScriptHost>(*this);
  run->Context = BuildScriptContext();
  run->SourceSnap = VOdSourceImage();
  run->WorkingSnap = VOdImage();
  if (TCanvasView* view = FWorkspace ? FWorkspace->View() : nullptr) {
    view->UpdatePaintBoxSize();
    view->CenterImageInPaintBox();
  }
  // Raised before the thread starts, so a second request is refused from here on.
  FScriptRunning = true;
  HistoryMakeRoomForEffect();
  // A cancel left over from an earlier operation would otherwise stop this run at once.
  FCancel = false;
  BeginDetachedWorker();
  // The teardown waits for this worker (pumping the main thread), so the window
  // outlives it.
  IScriptHost* host = FScriptHost.get();
  plat::StartAnonymousThread([run, host, this] {
    {
      // The inner block destroys the engine before the results are taken over, so what is needed
      // later has to be in run by its end.
      TScriptEngine engine(host);
      engine.SetOnProgress([this](int step, int total, const std::string& name) {
        // Widgets may be touched on the main thread only. The lambda captures by reference, which
        // relies on Synchronize returning after it has run.
        plat::Synchronize([&] {
          if (FormScriptEditor && FormScriptEditor->isVisible())
            FormScriptEditor->UpdateProgress(step, total, name);
        });
      });
      engine.SetOnCancel([this] { return GetCancel(); });
      run->ResultImage =
          engine.Run(run->Script, run->SourceSnap, run->WorkingSnap, run->Context, run->ErrorMsg);
      run->ResultSourceImage = engine.ResultSourceImage();
    }
    plat::Synchronize([&] {
      // Lowered before the refresh below, because a preview requested while it is set would be
      // refused.
      FScriptRunning = false;
      // Without a result the picture and the history stay as they are, and just the message
      // reaches the editor.
      if (run->ResultImage) {
        // Has to be compared before the source image is replaced, or the two would always match.
        const bool sourceChanged =
            run->ResultSourceImage && run->ResultSourceImage != VOdSourceImage();
        SetVOdImage(run->ResultImage);
        if (run->ResultSourceImage) SetVOdSourceImage(run->ResultSourceImage);
        // Saved after both images are set, so the history entry pairs the result with its own
        // source.
        HistorySave(run->ResultImage, VOdSourceImage());
        // Previews were refused while the script ran: the preview box asks again.
        if (sourceChanged)
          SourceImageChanged();
        else
          RequestEffectPreview();
        if (TCanvasView* view = FWorkspace ? FWorkspace->View() : nullptr) {
          view->UpdatePaintBoxSize();
          view->CenterImageInPaintBox();
        }
        RedrawCanvas();
      }
      // Also when hidden meanwhile: the editor waits for exactly one end.
      if (FormScriptEditor) FormScriptEditor->FinishRun(run->ErrorMsg);
      // Lets go of the context's images here on the main thread; the worker's lambda holds run a
      // little longer.
      run->Context = {};
      HonorDeferredClose();
    });
    // Comes after the last Synchronize, because from here on the teardown no longer waits for this
    // worker.
    EndDetachedWorker();
  });
}

void MainWindow::OnScriptEffectPercent(int percent) {
  if (FormScriptEditor && FormScriptEditor->isVisible())
    FormScriptEditor->UpdateStepFraction(float(percent));
}
