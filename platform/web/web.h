#pragma once
// Everything a form of the application uses from the web-form layer.
#include "platform/web/application.h"
#include "platform/web/controls.h"
#include "platform/web/dataset_source.h"
#include "platform/web/form.h"
#include "platform/web/grid.h"
#include "platform/web/items.h"
#include "platform/web/menu.h"
#include "platform/web/messages.h"
#include "platform/web/qrcode.h"
#include "platform/web/session.h"
