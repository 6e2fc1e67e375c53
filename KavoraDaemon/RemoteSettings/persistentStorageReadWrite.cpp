#include "persistentStorageReadWrite.h"

persistentStorageReadWrite *persistentStorageReadWrite::persistenceInstance()
{
    static persistentStorageReadWrite *const store = new persistentStorageReadWrite;
    return store;
}
