#include "DataBaseWrapper.h"

DataBaseWrapper::DataBaseWrapper() = default;
