// SPDX-License-Identifier: MIT
#include "ops/diagnostics.h"

#include <cstdio>

namespace korvexa {
namespace {

// The flag starts on and is read only by ReportDiagnostic.
bool diagnosticsEnabled = true;
DiagnosticSink diagnosticSink = nullptr;

}  // namespace

void EnableDiagnostics() { diagnosticsEnabled = true; }
void DisableDiagnostics() { diagnosticsEnabled = false; }
bool DiagnosticsEnabled() { return diagnosticsEnabled; }
void SetDiagnosticSink(DiagnosticSink sink) { diagnosticSink = sink; }

void ReportDiagnostic(const char* format, char argument) {
    if (!diagnosticsEnabled) return;
    // snprintf cuts longer texts to 1023 characters plus the terminating null.
    char text[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, format, argument);
#pragma GCC diagnostic pop
    // With no sink installed, the formatted text is dropped, so formatting happens even when
    // nothing receives it.
    if (diagnosticSink != nullptr) diagnosticSink(text);
}

}  // namespace korvexa
