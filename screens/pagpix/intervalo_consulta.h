#pragma once
// Milliseconds between the end of one PIX status query and the start of the next:
// PORTAL_PIX_POLL_MS, else [payment_api] poll_interval_ms of the settings file, else 10 000.
// Only values above 0 count.
int IntervaloConsultaPixMs();

inline constexpr int kIntervaloConsultaPixPadrao = 10000;
