#pragma once
#include "KavoraDaemon/Logging/KavoraOperationErrorDataModel.h"

#include <QString>

// The tables that turn the storage tool's error texts into the code and the
// one-line description of an error record (KavoraOperationErrorDataModel):
// critical account and device errors, known per-file errors, network errors,
// login errors, and the two composite lookups of the database-fetch sync
// check and of restore searches.
//
// Each lookup changes the record in place. Tests ignore case; rows are tried
// from the top and the first that matches decides; when none matches the
// record is left as it was.
//
// Error codes: 1001 account cancelled or expired, 1003 protocol version
// mismatch, 1004 under maintenance, 1005 password mismatch, 1006 blocked,
// 1007 device information not available, 1008 encryption verification
// failed, 1009 quota exceeded, 1010 no space on the device, 1011 unauthorized
// user, 1012 update retained after a failed verification, 1013 user
// information not found, 1014 device deleted, 1015 command line refused by
// the storage tool, 2001 to 2006 login errors,
// 3001 file or folder does not exist, 3002 path not found.
class KavoraOperationErrorTexts
{
public:
    KavoraOperationErrorTexts() = delete;

    enum FailureType { NotClassified = 0, Critical = 1, Retry = 2, Skip = 3, Failure = 4 };
    static constexpr qint64 kCommandLineRefused = 1015;

    static void erroCodeAndDescriptionForCriticalError(KavoraOperationErrorDataModel &record, const QString &text);
    static void errorDescriptionForKnownErrors(KavoraOperationErrorDataModel &record, const QString &text);
    static void errorDescriptionForNetworkErros(KavoraOperationErrorDataModel &record, const QString &text);
    static void errorDescriptionAndCodeForLoginErrors(KavoraOperationErrorDataModel &record, const QString &text);
    static void errorDescriptionForSyncCheckErrors(KavoraOperationErrorDataModel &record, const QString &text);
    static void errorDescriptionForSearchFailureErrors(KavoraOperationErrorDataModel &record, const QString &text);
    // Null unless the text holds "failed verification -- update retained
    // (will try again)"; else the text trimmed at both ends of the characters
    // of that phrase and then of "WARNING:".
    static QString updateVerificationFailed(const QString &text);
};
