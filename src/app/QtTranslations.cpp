/*
 * Swaps the translator for Qt's own texts: the old one is removed first, then the file for the
 * given language is loaded and installed. An empty code, "en" or a failed load leaves none
 * installed.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

#include "core/DebugLog.h"

bool InstallQtTranslations(const std::string& code) {
  static std::unique_ptr<QTranslator> installed;
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  if (code.empty() || code == "en" || !QCoreApplication::instance()) return false;
  auto translator = std::make_unique<QTranslator>();
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QLocale(QString::fromStdString(code)), QStringLiteral("qtbase"),
                        QStringLiteral("_"), folder)) {
    DebugLog("InstallQtTranslations: no Qt translation for " + code + " in " +
             folder.toStdString());
    return false;
  }
  // Qt keeps only the pointer, so the static must own it.
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
  return true;
}
