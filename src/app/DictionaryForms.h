#pragma once
// Translation of a form's visible texts: captions and hints of the components a form
// owns, switched to the current language and back, and fonts shrunk where a
// translated caption no longer fits.
#include <QFont>
#include <QString>
#include <string>
#include <vector>

class QObject;
class QWidget;

// The components a form or frame owns: its descendants, in order, without the
// descendants of owners nested in it (those owners themselves included).
std::vector<QObject*> OwnedComponents(QWidget* form);

// Labels, buttons, check boxes, speed buttons and expanders have a caption; any other
// component has none (empty).
std::string ComponentCaption(const QObject* c);
void SetComponentCaption(QObject* c, const std::string& text);

void TranslateComponent(QWidget* form);
void RevertComponent(QWidget* form);
// Remembers the English hint and shows its translation.
void SetComponentHint(QWidget* control, const std::string& englishHint);
// Drops the form's entry and its components' entries from both memories.
void ForgetComponents(QWidget* form);

void FitTranslatedTexts(QWidget* form);
bool FitControlText(QWidget* control);
// False only when fitting the control failed.
bool FitTextControl(QWidget* control);
// Whether text in font fits w by h (device-independent units); a single line unless
// wrap. Counts as fitting when nothing can be measured.
bool TextFits(const QString& text, const QFont* font, double w, double h, bool wrap);

// The English caption or hint remembered for a component (empty when none).
std::string RememberedCaption(const QObject* c);
std::string RememberedHint(const QObject* c);
