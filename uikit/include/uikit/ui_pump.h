#pragma once

// Dispatches what waits for the UI thread (window events and calls posted with CallAfter) and returns;
// the pump of a wait on the UI thread (common::CWorkerThread::WaitWithMessages). On the UI thread only.
void PumpUiEvents();
