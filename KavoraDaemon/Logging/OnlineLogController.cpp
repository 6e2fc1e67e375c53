#include "OnlineLogController.h"

OnlineLogController *OnlineLogController::SharedOnlineLogController()
{
    static OnlineLogController *const controller = new OnlineLogController;
    return controller;
}
