// The script editor's reference pane: the language reference with its quick index.
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>

#include "core/Dictionary.h"
#include "scripting/ScriptEditor.h"

namespace {

// Shows the language reference in a pane over the editor and finds index keywords under the mouse.
// The pane is built hidden and empty; the first SkSvg1Click that shows it fills the memo and
// FIndexHotspots from one BuildHelpText call, so the hotspots' line numbers belong to exactly that
// text. IndexHotspotAt turns a point into a position in that list, and JumpToHelpLine scrolls to a
// given line. ColorHelpPane styles the frame and memo and passes the light or dark choice on to
// the highlighter.
QString Css(uint32_t argb) {
  // Style sheets take alpha as a fraction here, so the top byte is divided by 255: 0xFF1E293B
  // becomes rgba(30,41,59,1.000).
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg((argb >> 16) & 0xFF)
      .arg((argb >> 8) & 0xFF)
      .arg(argb & 0xFF)
      .arg(((argb >> 24) & 0xFF) / 255.0, 0, 'f', 3);
}

}  // namespace

// Colours and weights the reference's lines by their role.
class THelpHighlighter : public QSyntaxHighlighter {
 public:
  explicit THelpHighlighter(QTextDocument* doc) : QSyntaxHighlighter(doc) {}
  // Colours are stored in the blocks' formats, so changing the flag alone would leave old ones in
  // place until each block is highlighted again.
  void SetLight(bool light) {
    light_ = light;
    rehighlight();
  }

 protected:
  void highlightBlock(const QString& text) override {
    if (text.trimmed().isEmpty()) return;
    // A line's role is judged together with the line below it; the last line gets an empty string
    // as its neighbour.
    const QTextBlock next = currentBlock().next();
    const THelpLineStyle style = HelpLineStyle(
        {text.toStdString(), next.isValid() ? next.text().toStdString() : std::string()}, 0);
    uint32_t color = light_ ? 0xFF202020 : 0xFFFFFFFF;
    bool bold = false;
    switch (style) {
      case THelpLineStyle::Heading:
        color = light_ ? 0xFFC0392B : 0xFFFF7F50;
        bold = true;
        break;
      case THelpLineStyle::Comment:
        color = light_ ? 0xFF1E7A1E : 0xFF98FB98;
        break;
      case THelpLineStyle::Command:
        color = light_ ? 0xFF0066CC : 0xFF44BBFF;
        bold = true;
        break;
      case THelpLineStyle::Example:
        color = light_ ? 0xFF777777 : 0xFFBBBBBB;
        break;
      case THelpLineStyle::Normal:
        break;
    }
    QTextCharFormat f;
    f.setForeground(QColor::fromRgba(color));
    if (bold) f.setFontWeight(QFont::Bold);
    setFormat(0, int(text.size()), f);
  }

 private:
  bool light_ = false;
};

void TFormScriptEditor::BuildHelpPane() {
  MemoScriptHelp = new QFrame(this);
  MemoScriptHelp->setObjectName(QStringLiteral("MemoScriptHelp"));
  MemoScriptHelp->setGeometry(195, 40, 614, kHelpH);
  MemoScriptHelp->hide();
  auto* shadow = new QGraphicsDropShadowEffect(MemoScriptHelp);
  shadow->setOffset(2.1, 2.1);
  shadow->setBlurRadius(5);
  shadow->setColor(QColor(0, 0, 0, 153));
  MemoScriptHelp->setGraphicsEffect(shadow);
  MemoHelp = new QPlainTextEdit(MemoScriptHelp);
  MemoHelp->setObjectName(QStringLiteral("MemoHelp"));
  MemoHelp->setGeometry(8, 8, 600, kHelpMemoH);
  MemoHelp->setReadOnly(true);
  MemoHelp->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont mono(QStringLiteral("Courier New"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPixelSize(16);
  MemoHelp->setFont(mono);
  // Mouse events over the text arrive at the viewport, not at the memo itself, so the filter has
  // to sit there.
  MemoHelp->viewport()->installEventFilter(this);
  MemoHelp->setTabChangesFocus(true);
  // Without tracking, move events would come only while a button is held down.
  MemoHelp->viewport()->setMouseTracking(true);
  FHelpHighlighter = new THelpHighlighter(MemoHelp->document());
  BtnCloseScriptHelp = new QPushButton(QStringLiteral("Close"), MemoScriptHelp);
  BtnCloseScriptHelp->setObjectName(QStringLiteral("BtnCloseScriptHelp"));
  BtnCloseScriptHelp->setProperty("styleLookup", QStringLiteral("mybuttonstyle"));
  BtnCloseScriptHelp->setCursor(Qt::PointingHandCursor);
  BtnCloseScriptHelp->setGeometry(203, kHelpCloseY, 200, 33);
  connect(BtnCloseScriptHelp, &QPushButton::clicked, this,
          &TFormScriptEditor::BtnCloseScriptHelpClick);
  BtnScrollTop = new QPushButton(QStringLiteral("\u2191"), MemoScriptHelp);
  BtnScrollTop->setObjectName(QStringLiteral("BtnScrollTop"));
  BtnScrollTop->setCursor(Qt::PointingHandCursor);
  BtnScrollTop->setGeometry(544, kHelpTopY, 44, 44);
  BtnScrollTop->setStyleSheet(QStringLiteral(
      "QPushButton{background:rgba(71,85,105,0.8);color:white;border:none;border-radius:22px;"
      "font-size:20px;font-weight:bold;}"));
  BtnScrollTop->hide();
  connect(BtnScrollTop, &QPushButton::clicked, this, &TFormScriptEditor::BtnScrollTopClick);
  // Shown once the view is more than 24 pixels below the start (the memo scrolls by lines).
  // The scroll bar's own signal stays quiet when the caret scrolls the memo.
  connect(MemoHelp, &QPlainTextEdit::updateRequest, this, [this](const QRect&, int dy) {
    if (dy == 0) return;
    // With wrapping off, the bar's value counts whole lines. At a spacing of 18 pixels, one line
    // down gives 18 and keeps the button hidden, while two give 36 and show it.
    const int lines = MemoHelp->verticalScrollBar()->value();
    BtnScrollTop->setVisible(lines * QFontMetrics(MemoHelp->font()).lineSpacing() > 24);
  });
}

void TFormScriptEditor::ColorHelpPane() {
  // A theme change may come before the pane is built; there is nothing to colour then.
  if (!MemoScriptHelp) return;
  const bool light = owner_.LightTheme();
  const uint32_t fill = light ? owner_.DimColor(0xFFF4F6FA) : 0xFF1E293B;
  MemoScriptHelp->setStyleSheet(
      QStringLiteral("#MemoScriptHelp{background:%1;border-radius:15px;}").arg(Css(fill)));
  MemoHelp->setStyleSheet(
      QStringLiteral("QPlainTextEdit{background:%1;border:none;}").arg(Css(fill)));
  if (FHelpHighlighter) FHelpHighlighter->SetLight(light);
}

void TFormScriptEditor::SkSvg1Click() {
  MemoScriptHelp->setVisible(!MemoScriptHelp->isVisible());
  if (!MemoScriptHelp->isVisible()) return;
  MemoScriptHelp->raise();
  // The empty text marks the first showing. Later showings keep the memo as it is, with its scroll
  // position and caret.
  if (FHelpText.empty()) {
    FHelpText = BuildHelpText(FIndexHotspots);
    MemoHelp->setPlainText(QString::fromStdString(FHelpText));
    MemoHelp->moveCursor(QTextCursor::Start);
    ColorHelpPane();
  }
}

void TFormScriptEditor::BtnCloseScriptHelpClick() { MemoScriptHelp->hide(); }

int TFormScriptEditor::IndexHotspotAt(QPoint p) const {
  // This picks the boundary nearest to the point. Over the right half of column 7 it returns 8,
  // whose left edge lies beyond the point, so one is taken off; over the left half it returns 7,
  // which stands.
  const QTextCursor c = MemoHelp->cursorForPosition(p);
  const int line = c.blockNumber();
  const QRect r = MemoHelp->cursorRect(c);
  // The cursor lies on the nearest character boundary: the point's own column.
  const int col = c.positionInBlock() - (p.x() < r.left() ? 1 : 0);
  for (size_t i = 0; i < FIndexHotspots.size(); ++i) {
    const THelpIndexHotspot& h = FIndexHotspots[i];
    // The end column is exclusive: StartCol 4 with Len 6 covers columns 4 to 9. Entries with a
    // negative TargetLine have nowhere to lead and never match.
    if (h.TargetLine >= 0 && h.LineIndex == line && col >= h.StartCol && col < h.StartCol + h.Len)
      return int(i);
  }
  return -1;
}

void TFormScriptEditor::JumpToHelpLine(int line) {
  QTextDocument* doc = MemoHelp->document();
  const int count = doc->blockCount();
  const int lineH = QFontMetrics(MemoHelp->font()).lineSpacing();
  if (line < 0 || line >= count || lineH <= 0) return;
  const int visible = std::max(1, MemoHelp->viewport()->height() / lineH);
  MemoHelp->setTextCursor(
      QTextCursor(doc->findBlockByNumber(std::min(count - 1, line + visible - 1))));
  MemoHelp->ensureCursorVisible();
  MemoHelp->setTextCursor(QTextCursor(doc->findBlockByNumber(line)));
  MemoHelp->ensureCursorVisible();
}

void TFormScriptEditor::BtnScrollTopClick() {
  // Moves the view only; the caret stays where it was.
  MemoHelp->verticalScrollBar()->setValue(0);
  BtnScrollTop->hide();
}
