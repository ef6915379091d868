/*
 * Shows a modal add-on offer whose Download button runs the given fetch function on a worker
 * thread. The worker never touches the widgets: it queues closures that call ShowProgress and
 * DownloadFinished if the form still exists. FBusy marks a running download and makes done()
 * refuse to close, while the shared FCancel flag carries the wish to stop to the worker.
 * DownloadFinished ends every run, as installed, cancelled or ready for another try.
 */
#include "effectpanel/EraserNetForm.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/Dictionary.h"
#include "core/Settings.h"
#include "effectpanel/IAdvWindowHost.h"
#include "platform/MainThread.h"
#include "platform/Threads.h"

namespace {

QString Tr(const char* s) { return QString::fromStdString(TranslateText(s)); }

// A steady clock, so changes to the system time cannot disturb the progress interval.
int64_t TickMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QLabel* AddText(QWidget* parent, int top, int height) {
  auto* t = new QLabel(parent);
  t->setCursor(Qt::ArrowCursor);
  SetPixelFont(t, 13);
  SetTextColour(t, 0xFFD5D5D5);
  t->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  t->setWordWrap(true);
  t->setGeometry(24, top, 412, height);
  return t;
}

// A button of the family whose click the window handles itself.
QPushButton* Button(QWidget* parent, const QString& caption, const char* style, bool isDefault) {
  auto* b = new QPushButton(caption, parent);
  b->setProperty("styleLookup", QLatin1String(style));
  b->setCursor(Qt::PointingHandCursor);
  b->setAutoDefault(false);
  b->setDefault(isDefault);
  return b;
}

}  // namespace

// One instance for the whole program, created on first use. Its functions stay empty until they
// are installed, so callers test them before calling.
TNeuralAddOnService& NeuralAddOnService() {
  static TNeuralAddOnService s;
  return s;
}

QString AddOnOfferText(const QString& offer, int sizeMB) {
  QString text = offer;
  text.replace(QStringLiteral("%d"), QString::number(sizeMB));
  // U+2011 is the non-breaking hyphen; searching for "dd-on" covers both "Add-on" and "add-on".
  text.replace(QStringLiteral("dd-on"), QStringLiteral("dd\u2011on"));
  return text;
}

// Needs FTitle, FOffer and FSizeMB to be set. Everything below the offer follows from its wrapped
// height: with 80 pixels the bar is at 156, the status at 172, the buttons at 220 and the height
// passed to FinishWindow is 278.
void TEraserNetForm::Build() {
  BuildChrome(FTitle, 460);
  FOfferLabel = AddText(FBack, 60, 100);
  FOfferLabel->setObjectName(QStringLiteral("Offer"));
  FOfferLabel->setText(AddOnOfferText(FOffer, FSizeMB));
  // heightForWidth can answer -1, which must not become a fixed height.
  FOfferLabel->setFixedHeight(std::max(0, FOfferLabel->heightForWidth(412)));
  const int y = FOfferLabel->y() + FOfferLabel->height() + 16;
  FBar = new QProgressBar(FBack);
  FBar->setObjectName(QStringLiteral("FBar"));
  FBar->setGeometry(24, y, 412, 8);
  FBar->setAttribute(Qt::WA_TransparentForMouseEvents);
  FBar->setRange(0, 100);
  FBar->setTextVisible(false);
  FBar->hide();
  FStatus = AddText(FBack, y + 16, 38);
  FStatus->setObjectName(QStringLiteral("FStatus"));
  const int b = y + 16 + 38 + 10;
  FOtherButton = Button(FBack, Tr("Not now"), "mybuttonstyle", false);
  FOtherButton->setObjectName(QStringLiteral("FOtherButton"));
  FOtherButton->setGeometry(120, b, 150, 34);
  connect(FOtherButton, &QPushButton::clicked, this, [this] { OtherButtonClick(); });
  FDownloadButton = Button(FBack, Tr("Download"), "primarybuttonstyle", true);
  FDownloadButton->setObjectName(QStringLiteral("FDownloadButton"));
  FDownloadButton->setGeometry(286, b, 150, 34);
  connect(FDownloadButton, &QPushButton::clicked, this, [this] { DownloadClick(); });
  FinishWindow(b + 34 + 24);
}

void TEraserNetForm::DownloadClick() {
  if (FBusy) return;
  FBusy = true;
  *FCancel = false;
  FDownloadButton->hide();
  // The remaining button takes the place of the hidden one and serves as Cancel.
  FOtherButton->move(FDownloadButton->x(), FOtherButton->y());
  FOtherButton->setText(Tr("Cancel"));
  FBar->setValue(0);
  FBar->show();
  ShowProgress(0, 0);
  QPointer<TEraserNetForm> self(this);
  // The worker holds shared copies of both atomics, so they outlive the form if it goes first.
  auto cancel = FCancel;
  auto lastShown = FLastShown;
  TFetch fetch = FFetch;
  plat::StartAnonymousThread([self, cancel, lastShown, fetch] {
    TNetProgress progress = [self, cancel, lastShown](int64_t done, int64_t total, bool& abort) {
      // Cancelling takes effect only when the fetch next reports progress, as the flag is handed
      // over here.
      abort = cancel->load();
      const int64_t now = TickMs();
      // At most one report per 100 ms reaches the window: after one at 1000 ms, a report at 1060
      // is dropped and one at 1100 is shown.
      if (now - lastShown->load() >= 100) {
        lastShown->store(now);
        plat::Queue([self, done, total] {
          if (self) self->ShowProgress(done, total);
        });
      }
    };
    // An empty fetch function counts as a failed download.
    const bool ok = fetch ? fetch(progress) : false;
    plat::Queue([self, ok] {
      if (self) self->DownloadFinished(ok);
    });
  });
}

void TEraserNetForm::ShowProgress(int64_t done, int64_t total) {
  // A report that arrives after the end must not overwrite the final status text.
  if (!FBusy) return;
  // An unknown total (0) leaves the bar as it is and avoids a division by zero.
  if (total > 0) FBar->setValue(int(done * 100 / total));
  QString text = Tr("Downloading: %d of %d MB");
  // Each pass fills the first "%d" still left, so the amount done must come before the size in a
  // translation too. With 15204352 bytes done (14.5 MB) and FSizeMB 29 the text says 15 of 29.
  for (const long long v : {std::llround(done / 1048576.0), (long long)FSizeMB}) {
    const qsizetype at = text.indexOf(QStringLiteral("%d"));
    if (at >= 0) text.replace(at, 2, QString::number(v));
  }
  FStatus->setText(text);
}

void TEraserNetForm::DownloadFinished(bool ok) {
  // Cleared first, because done() refuses to close the window while it is set.
  FBusy = false;
  FBar->hide();
  FOtherButton->setEnabled(true);
  // Success is tested before the cancel flag: a download that completed despite a late Cancel is
  // still reported as installed.
  if (ok) {
    FStatus->setText(Tr("Installed"));
    FOtherButton->setText(QStringLiteral("OK"));
    return;
  }
  if (*FCancel) {
    SetModalResult(mrCancel);
    return;
  }
  FStatus->setText(Tr("The download did not work. Check the Internet connection and try again."));
  FOtherButton->setText(Tr("Not now"));
  // Back to the place Build gave it: 286 - 150 - 16 = 120.
  FOtherButton->move(FDownloadButton->x() - FOtherButton->width() - 16, FOtherButton->y());
  FDownloadButton->show();
}

void TEraserNetForm::done(int result) {
  // The window stays open until the fetch returns; DownloadFinished then closes it if the fetch
  // failed. Disabling the button shows that the request was taken.
  if (FBusy) {
    *FCancel = true;
    FOtherButton->setEnabled(false);
    return;
  }
  TAdvWindow::done(result);
}

void ShowAddOnWindow(const QString& title, const QString& offer, int sizeMB,
                     TEraserNetForm::TFetch fetch) {
  TEraserNetForm form(AdvWindowHost().AdvOwner());
  form.FTitle = title;
  form.FOffer = offer;
  form.FSizeMB = sizeMB;
  form.FFetch = std::move(fetch);
  // Build reads the fields set above, so it has to come after them.
  form.Build();
  form.ShowModal();
}

namespace {

TEraserNetForm::TFetch FetchOf(int addOn) {
  return [addOn](const TNetProgress& progress) {
    // Looked up when the download starts, not when the window is made; without an installed
    // function the download fails.
    const auto& download = NeuralAddOnService().Download;
    return download ? download(progress, addOn) : false;
  };
}

}  // namespace

void ShowEraserNetWindow() {
  ShowAddOnWindow(Tr("Smart eraser add-on"),
                  Tr("To make the smart eraser even smarter, you can download a free add-on (%d "
                     "MB). You can download or remove it later in the Advanced settings."),
                  29, FetchOf(kEraserAddOn));
}

void ShowUpscalerNetWindow() {
  ShowAddOnWindow(Tr("Best upscaling add-on"),
                  Tr("To enlarge pictures with \"Best (slow)\" in the Resize window, you can "
                     "download a free add-on (%d MB). You can download or remove it later in the "
                     "Advanced settings."),
                  10, FetchOf(kUpscalerAddOn));
}

void OfferEraserNetOnce() {
  const TNeuralAddOnService& s = NeuralAddOnService();
  if (!s.Offered || !s.Offered() || !s.Status || s.Status(kEraserAddOn) != 0) return;
  if (GetSetting("erasernnoffer", "1") == "0") return;
  // Stored before the window opens, so the offer is not repeated whatever the user answers.
  SetSetting("erasernnoffer", "0");
  ShowEraserNetWindow();
}
