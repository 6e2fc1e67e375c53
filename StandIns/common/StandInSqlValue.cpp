#include "StandIns/common/StandInSqlValue.h"

#include <sqlite3.h>

bool StandInSqlValue::bindTo(sqlite3_stmt *statement, int index) const
{
    if (!mIsText)
        return sqlite3_bind_int64(statement, index, mNumber) == SQLITE_OK;
    return sqlite3_bind_text(statement, index, mText.data(), int(mText.size()), SQLITE_STATIC) == SQLITE_OK;
}
