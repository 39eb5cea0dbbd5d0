// SPDX-License-Identifier: BSD-3-Clause
#include "OperatorChoice.h"

#include <PluginSetup.h>

#include <QSettings>

namespace {

// Keeps one operator name in QSettings from run to run; remember() and remembered() share this key
// and the same store.
const char operatorKey[] = "operator";

QSettings settings()
{
    return QSettings(QStringLiteral("Glowmantle"), QStringLiteral("gm-view"));
}

}

QString OperatorChoice::initial(const QStringList& names)
{
    const QString last = remembered();
    // A stored name can be one the current list lacks, so it counts only when found there.
    if (!last.isEmpty() && names.contains(last))
        return last;
    // The default operator wherever its name sorts among the others.
    if (names.contains(PluginSetup::defaultOperator()))
        return PluginSetup::defaultOperator();
    return names.isEmpty() ? QString() : names.first();
}

void OperatorChoice::remember(const QString& name)
{
    settings().setValue(QLatin1String(operatorKey), name);
}

QString OperatorChoice::remembered()
{
    return settings().value(QLatin1String(operatorKey)).toString();
}
