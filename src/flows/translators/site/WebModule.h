#pragma once

#include "platform/modules/ModuleApi.h"

class QWidget;
class SitePageView;

// The "web" module: Qt WebEngine and the web-page screen's pages.
struct WebModule {
    SitePageView* (*makePageView)(QWidget* parent);
};
