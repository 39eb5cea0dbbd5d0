// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_OPERATORCHOICE_H
#define GM_OPERATORCHOICE_H

#include <QString>
#include <QStringList>

/// The operator the viewer starts with: the one last made active, kept in
/// the viewer's settings from run to run.
class OperatorChoice
{
public:
    /// The remembered operator when it is among names; otherwise the
    /// default operator when it is, and else the first name. Empty for no
    /// names.
    static QString initial(const QStringList& names);
    static void remember(const QString& name);
    /// The name remembered, empty when none is.
    static QString remembered();
};

#endif
