// SPDX-License-Identifier: MIT
#pragma once

namespace korvexa {

// The component's diagnostics switch: one flag for the whole component, on
// from the start. Its only reader is ScaleImage, which produces a
// diagnostic text when it is given a mode letter it does not accept.
//
// The switch and the sink are plain process-wide settings, meant to be set
// from one thread while no other thread uses the component.
void EnableDiagnostics();
void DisableDiagnostics();
bool DiagnosticsEnabled();

// Where diagnostic texts go. There is none by default: the component
// itself writes nowhere. A program that wants to see them installs one;
// nullptr removes it.
using DiagnosticSink = void (*)(const char* text);
void SetDiagnosticSink(DiagnosticSink sink);

// Formats text with one character argument, as the component's diagnostics
// do, into at most 1024 characters, and hands it to the sink when the
// switch is on and a sink is installed.
void ReportDiagnostic(const char* format, char argument);

}  // namespace korvexa
