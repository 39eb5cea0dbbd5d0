// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_OPERATORBORROWING_H
#define GM_OPERATORBORROWING_H

#include <ToneMappingOperator.h>

#include <QString>

/// Taking new operators from the operator registry. The registry holds the
/// operator it created last as its active one, a copy that keeps it alive:
/// a host either leaves that copy there while the user works with the
/// operator, or takes it back at once so that the operator goes when the
/// host drops it.
class OperatorBorrowing
{
public:
    /// A new operator of that name, which the registry holds as its active
    /// one too; null when there is no operator of that name, and then the
    /// registry holds none. An exception of the operator's factory passes
    /// on and leaves the registry as it was.
    static ToneMappingOperatorPtr activate(const QString& name);
    /// A new operator of that name that only the caller holds; null when
    /// there is none. Exceptions as for activate().
    static ToneMappingOperatorPtr borrow(const QString& name);
    /// Takes op back from the registry when it is the registry's active
    /// operator; otherwise does nothing.
    static void release(const ToneMappingOperatorPtr& op);
};

#endif
