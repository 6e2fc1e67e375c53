#include "KavoraAutoUnistaller.h"

void KavoraAutoUnistaller::launchWather()
{
}
