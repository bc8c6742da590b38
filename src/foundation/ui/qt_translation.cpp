/*
 * Loads Qt's Chinese translation from the first of two folders that has it and installs it on the
 * application.
 */
#include "foundation/ui/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "foundation/local_log.h"

namespace vorlen {

bool installQtTranslation(QCoreApplication& app) {
    const QString name = QStringLiteral("qtbase_zh_CN");
    // Owned by the application, because installTranslator() takes no ownership and the translator
    // must outlive its use.
    auto* translator = new QTranslator(&app);
    for (const QString& folder :
         {QLibraryInfo::path(QLibraryInfo::TranslationsPath), QCoreApplication::applicationDirPath()}) {
        if (translator->load(name, folder)) {
            QCoreApplication::installTranslator(translator);
            return true;
        }
    }
    delete translator;
    LogUtils::w(
        QStringLiteral("Qt's Chinese texts (%1.qm) are missing; the file dialogs stay in English").arg(name));
    return false;
}

}  // namespace vorlen
