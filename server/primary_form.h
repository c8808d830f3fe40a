#pragma once
// The first page of every browser session, registered with the server controller.
class TlistaWebAppGlobal;

void RegisterPrimaryForm(TlistaWebAppGlobal& controller);
