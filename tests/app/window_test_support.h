#pragma once
// A shown main window in temporary folders, with messages collected and questions
// answered yes; helpers for test pictures, keys and waiting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "platform/MainThread.h"
#include "shell_test_support.h"

namespace shell_test {

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest(int width = 1200, int height = 800) : width_(width), height_(height) {}

  void SetUp() override {
    SetMessageHandler([this](const std::string& m) { Messages.push_back(m); });
    SetQuestionHandler([](const std::string&) { return true; });
    form = std::make_unique<MainWindow>();
    form->SetSleep([](int) {});
    form->resize(width_, height_);
    form->show();
  }
  void TearDown() override {
    form->hide();
    form.reset();
    SetMessageHandler(nullptr);
    SetQuestionHandler(nullptr);
    SetMainForm(nullptr);
  }
  // A key press sent to the focused control of the window, else to the window.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != form.get()) target = form.get();
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(target, &e);
  }
  // The control a pointer at the centre of w would reach (hit-testing as the window does).
  QWidget* HitAt(QWidget* w) const {
    const QPoint p = w->mapTo(form.get(), w->rect().center());
    QWidget* hit = form->childAt(p);
    return hit ? hit : form.get();
  }
  // A click at the centre of w, delivered to whatever lies there.
  void ClickOn(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
    QWidget* hit = HitAt(w);
    const QPoint global = w->mapToGlobal(w->rect().center());
    const QPointF local = hit->mapFromGlobal(global);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(hit, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(hit, &release);
  }
  // A one-colour PNG file in the temporary folder; its path.
  std::string Png(const char* name, int w, int h, QRgb colour) {
    QImage q(w, h, QImage::Format_RGB32);
    q.fill(colour);
    const std::string p = (Folders.Root / name).string();
    EXPECT_TRUE(q.save(QString::fromStdString(p), "PNG"));
    return p;
  }
  // Runs the main thread's queue until pred holds, for at most about a minute (a
  // sanitized build on a busy machine can take over ten seconds for a smart eraser fill).
  bool PumpUntil(const std::function<bool()>& pred) {
    for (int i = 0; i < 6000 && !pred(); ++i) plat::PumpMainThread(10);
    return pred();
  }

  TempFolders Folders;
  std::unique_ptr<MainWindow> form;
  std::vector<std::string> Messages;

 private:
  int width_, height_;
};

}  // namespace shell_test
