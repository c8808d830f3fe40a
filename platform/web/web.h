#pragma once
// Everything a form of the application uses from the web-form layer.
#include "platform/web/application.h"
#include "platform/web/page/controls.h"
#include "platform/web/page/dataset_source.h"
#include "platform/web/page/form.h"
#include "platform/web/page/grid.h"
#include "platform/web/page/items.h"
#include "platform/web/page/menu.h"
#include "platform/web/page/messages.h"
#include "platform/web/page/qrcode.h"
#include "platform/web/session.h"
