/*
 * Switches the texts of a form's components between English and the loaded dictionary, and shrinks
 * fonts where a text has become too wide. Translating stores each English caption and hint in one
 * process-wide memory keyed by component address; reverting and later translations start from that
 * memory, not from what is on screen. To change from one language to another, revert while the
 * memory still matches, then load the new dictionary and translate. Fitting is a separate pass
 * that keeps its state in dynamic properties on each control.
 */
#include "app/DictionaryForms.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVariant>
#include <QWidget>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "app/Controls.h"
#include "core/DebugLog.h"
#include "core/Dictionary.h"

namespace {

// English texts as the components showed them before translation. An entry leaves
// with its component, so a new component at a reused address starts clean.
struct TMemories {
  std::unordered_map<const QObject*, std::string> Captions;
  std::unordered_map<const QObject*, std::string> Hints;
  // Components that already have a destroyed connection, so that each gets only one.
  std::unordered_set<const QObject*> Watched;
};

TMemories& Mem() {
  // Allocated once and never deleted, so components destroyed during program exit still find the
  // maps their destroyed handlers write to.
  static auto* m = new TMemories;
  return *m;
}

void Watch(const QObject* c) {
  TMemories& m = Mem();
  // The insert doubles as the test: a second call for the same component finds it present and adds
  // no connection.
  if (!m.Watched.insert(c).second) return;
  // The pointer serves only as a key here. The derived parts of the object are already gone when
  // destroyed is emitted, so it must not be read.
  QObject::connect(c, &QObject::destroyed, [c] {
    TMemories& mm = Mem();
    mm.Captions.erase(c);
    mm.Hints.erase(c);
    mm.Watched.erase(c);
  });
}

std::string Utf8(const QString& s) { return s.toStdString(); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Depth first, each component before its children. A nested owner is listed but not entered, so
// its contents are handled only when it is passed as the form itself.
void Collect(QObject* parent, std::vector<QObject*>& out) {
  for (QObject* c : parent->children()) {
    out.push_back(c);
    if (!IsOwner(c)) Collect(c, out);
  }
}

std::string ClassName(const QObject* o) { return o->metaObject()->className(); }

// A widget without the property gives an invalid QVariant, which reads as false.
bool BeingDestroyed(const QWidget* w) { return w->property("mqDestroying").toBool(); }

thread_local int gFitDepth = 0;

}  // namespace

std::vector<QObject*> OwnedComponents(QWidget* form) {
  std::vector<QObject*> out;
  if (form) Collect(form, out);
  return out;
}

std::string ComponentCaption(const QObject* c) {
  if (auto* l = qobject_cast<const QLabel*>(c)) return Utf8(l->text());
  if (auto* b = qobject_cast<const QAbstractButton*>(c)) return Utf8(b->text());
  if (auto* e = qobject_cast<const TExpander*>(c)) return Utf8(e->Text());
  return {};
}

void SetComponentCaption(QObject* c, const std::string& text) {
  if (auto* l = qobject_cast<QLabel*>(c))
    l->setText(Q(text));
  else if (auto* b = qobject_cast<QAbstractButton*>(c))
    b->setText(Q(text));
  else if (auto* e = qobject_cast<TExpander*>(c))
    e->SetText(Q(text));
}

std::string RememberedCaption(const QObject* c) {
  const auto it = Mem().Captions.find(c);
  return it == Mem().Captions.end() ? std::string() : it->second;
}

std::string RememberedHint(const QObject* c) {
  const auto it = Mem().Hints.find(c);
  return it == Mem().Hints.end() ? std::string() : it->second;
}

// The index in the log is the component's place in OwnedComponents, so it matches between
// translating and reverting as long as the form's children stay the same.
void TranslateComponent(QWidget* form) {
  const std::vector<QObject*> comps = OwnedComponents(form);
  DebugLogFmt("  TranslateComponent(%s \"%s\"): %d components, dict=%d entries", ClassName(form),
              Utf8(form->objectName()), static_cast<int>(comps.size()), TranslationCount());
  // With no dictionary nothing is remembered either; the first capture happens in the first pass
  // that has entries.
  if (TranslationCount() == 0) return;
  TMemories& m = Mem();
  try {
    for (size_t i = 0; i < comps.size(); ++i) {
      QObject* comp = comps[i];
      const std::string c = ComponentCaption(comp);
      if (!c.empty()) {
        auto it = m.Captions.find(comp);
        if (it == m.Captions.end()) {
          Watch(comp);
          it = m.Captions.emplace(comp, c).first;
        } else if (c != it->second) {
          std::string t;
          // A shown text that differs from the memory is either our own translation or a new text
          // set by the program. With "Open" remembered and "Ouvrir" shown, a dictionary that gives
          // "Ouvrir" for "Open" proves the first and the memory stays. Otherwise the shown text
          // becomes the new English source, which is why a dictionary must not be exchanged before
          // RevertComponent has run.
          if (!(LookupTranslation(it->second, t) && t == c)) {
            DebugLogFmt("    [%d] %s STALE: was \"%s\" now \"%s\"", static_cast<int>(i),
                        ClassName(comp), it->second, c);
            it->second = c;
          }
        }
        std::string t;
        // The lookup uses the English source, so repeated passes do not translate a translation.
        // Without an entry the caption stays as it is.
        if (LookupTranslation(it->second, t)) SetComponentCaption(comp, t);
      }
      auto* w = qobject_cast<QWidget*>(comp);
      if (w && !w->toolTip().isEmpty()) {
        const std::string h = Utf8(w->toolTip());
        auto it = m.Hints.find(comp);
        if (it == m.Hints.end()) {
          Watch(comp);
          it = m.Hints.emplace(comp, h).first;
        } else if (h != it->second) {
          std::string t;
          // The same test as for captions, but through TranslateLines, which must also be the call
          // that produced the shown hint.
          if (!(TranslateLines(it->second, t) && t == h)) it->second = h;
        }
        std::string t;
        if (TranslateLines(it->second, t)) w->setToolTip(Q(t));
      }
    }
  } catch (const std::exception& e) {
    DebugLogException("TranslateComponent(" + Utf8(form->objectName()) + ")", e);
    // Components handled before the failure keep their new texts; there is no rollback.
    throw;
  }
}

// Needs no dictionary, and a component never captured is left alone. The memories are kept, so a
// following TranslateComponent sees shown and remembered text equal and goes straight to the
// lookup.
void RevertComponent(QWidget* form) {
  const std::vector<QObject*> comps = OwnedComponents(form);
  DebugLogFmt("  RevertComponent(%s \"%s\"): %d components", ClassName(form),
              Utf8(form->objectName()), static_cast<int>(comps.size()));
  TMemories& m = Mem();
  try {
    for (size_t i = 0; i < comps.size(); ++i) {
      QObject* comp = comps[i];
      if (const auto it = m.Captions.find(comp); it != m.Captions.end()) {
        DebugLogFmt("    [%d] %s \"%s\" Text<-\"%s\"", static_cast<int>(i), ClassName(comp),
                    Utf8(comp->objectName()), it->second);
        SetComponentCaption(comp, it->second);
      }
      if (auto* w = qobject_cast<QWidget*>(comp))
        if (const auto it = m.Hints.find(comp); it != m.Hints.end()) w->setToolTip(Q(it->second));
    }
  } catch (const std::exception& e) {
    DebugLogException("RevertComponent(" + Utf8(form->objectName()) + ")", e);
    throw;
  }
}

void SetComponentHint(QWidget* control, const std::string& englishHint) {
  if (!control) return;
  Watch(control);
  // Replaces any earlier source, so the new hint is not measured against the old one in the next
  // pass.
  Mem().Hints[control] = englishHint;
  control->setToolTip(Q(TranslateText(englishHint)));
}

// The entries in Watched stay, because their connections stay too: a component remembered again
// later is still cleaned up when destroyed, without a second connection.
void ForgetComponents(QWidget* form) {
  if (!form) return;
  TMemories& m = Mem();
  m.Captions.erase(form);
  m.Hints.erase(form);
  for (QObject* c : OwnedComponents(form)) {
    m.Captions.erase(c);
    m.Hints.erase(c);
  }
}

void FitTranslatedTexts(QWidget* form) {
  if (!form || BeingDestroyed(form)) return;
  if (gFitDepth > 0) {
    DebugLog("FitTranslatedTexts: nested call ignored");
    return;
  }
  ++gFitDepth;
  // The destructor lowers the depth on every way out, exceptions included; a depth left at 1 would
  // turn all later calls on this thread into no-ops.
  struct TLeave {
    ~TLeave() { --gFitDepth; }
  } leave;
  try {
    const std::vector<QObject*> comps = OwnedComponents(form);
    for (size_t i = 0; i < comps.size() && i < 4096; ++i) {
      // Tested again before each control, so the pass ends as soon as the form is marked as going
      // away.
      if (BeingDestroyed(form)) break;
      auto* w = qobject_cast<QWidget*>(comps[i]);
      if (!w) continue;
      const bool presentsText = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                                qobject_cast<TExpander*>(w);
      if (!presentsText) continue;
      if (!FitTextControl(w)) {
        DebugLog("FitTranslatedTexts: aborted after control failure");
        break;
      }
    }
  } catch (const std::exception& e) {
    DebugLogException("FitTranslatedTexts", e);
  }
}

bool FitControlText(QWidget* control) { return FitTextControl(control); }

// Returns true also where there is nothing to do, such as no parent, no text or sizes out of
// range, so that FitTranslatedTexts goes on with the next control.
bool FitTextControl(QWidget* control) {
  if (!control) return true;
  try {
    if (BeingDestroyed(control) || control->parentWidget() == nullptr) return true;
    const QString text = QString::fromStdString(ComponentCaption(control));
    if (text.isEmpty()) return true;
    const double s = FontSize(control);
    const double width = control->width(), height = control->height();
    // Written as a negated range so that NaN, which fails every comparison, is turned away as
    // well.
    if (!(s > 0 && s <= 256 && width > 0 && width < 100000 && height > 0 && height < 100000))
      return true;
    auto* label = qobject_cast<QLabel*>(control);
    auto* button = qobject_cast<QPushButton*>(control);
    double w;
    if (label) {
      // Labels that size themselves are left alone, and so are those taller than two font sizes:
      // at size 12, a height of 30 exceeds 24 and is skipped.
      if (label->property("autoSize").toBool() || height > 2 * s) return true;
      w = width - 2;
    } else if (button) {
      w = width - 8;
    } else {
      w = width - 26;
    }
    const double h = height - 4;
    if (!(w > 0 && w < 100000 && h > 0 && h < 100000)) return true;
    // The size at the first fit, kept for good; a missing property reads as 0. Later fits start
    // from it rather than from a shrunk size, so a shorter text gets its full size back.
    double tag = control->property("mqFitTag").toDouble();
    if (tag == 0) {
      tag = s;
      control->setProperty("mqFitTag", tag);
    } else if (control->property("mqOwnFontSize").toBool()) {
      SetFontSize(control, tag);
    }
    const double o = tag;
    if (!(o > 0 && o <= 256)) return true;
    QFont font = control->font();
    // Tried on a single line first, push buttons included; only a button that fails this is
    // switched to wrapping.
    if (TextFits(text, &font, w, h, false)) return true;
    control->setProperty("mqOwnFontSize", true);
    if (button) button->setProperty("mqWrapText", true);
    SetFontSize(control, o);
    // Shrinks by at most 2, and not below a floor of 9. From 12 the sizes are 11.5, 11, 10.5 and
    // 10; from 10 they are 9.5 and 9; from 9 or less the loop does not run. The floor size is
    // accepted even if the text is still too wide.
    const double m = std::max(o - 2, 9.0);
    double size = o;
    for (int round = 0; round < 64 && size > m; ++round) {
      font = control->font();
      if (TextFits(text, &font, w, h, button != nullptr)) break;
      size -= 0.5;
      SetFontSize(control, size);
    }
    return true;
  } catch (const std::exception& e) {
    DebugLogException("FitTextControl(" + control->objectName().toStdString() + ")", e);
    return false;
  }
}

bool TextFits(const QString& text, const QFont* font, double w, double h, bool wrap) {
  if (text.isNull() || font == nullptr) return true;
  // pixelSize is -1 for a font set in points, which is then converted at 96 dpi: 9 pt gives 12 px.
  double size = font->pixelSize() > 0 ? font->pixelSize() : font->pointSizeF() * 96.0 / 72.0;
  if (!(size > 0) || !(w > 0) || !(h > 0)) return true;
  try {
    QFont f(*font);
    f.setPixelSize(std::max(1, static_cast<int>(std::lrint(size))));
    const QFontMetricsF fm(f);
    const int flags = Qt::TextExpandTabs | (wrap ? Qt::TextWordWrap : Qt::TextSingleLine);
    // The rectangle's height of 0 sets no limit; its width is where wrapped lines break.
    const QRectF r = fm.boundingRect(QRectF(0, 0, std::max(1.0, std::ceil(w)), 0), flags, text);
    if (r.width() <= 0 && r.height() <= 0) return true;
    // One unit of tolerance absorbs rounding: for w = 100 a width of 101 still fits. Height counts
    // only for wrapped text.
    if (r.width() > w + 1) return false;
    if (wrap && r.height() > h) return false;
    return true;
  } catch (const std::exception& e) {
    DebugLogException("TextFits", e);
    return true;
  }
}
