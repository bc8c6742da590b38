#pragma once

class QCoreApplication;

namespace vorlen {

/// Installs Qt's own Chinese texts ("qtbase_zh_CN": the file dialogs' "打开", "取消", "查找范围：")
/// from Qt's translations folder, else from beside the program. Logs one warning and keeps the
/// English texts when neither holds them. Returns whether they were installed.
bool installQtTranslation(QCoreApplication& app);

}  // namespace vorlen
