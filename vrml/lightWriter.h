#pragma once
// Lights and cameras, at the top level of the output.
struct Output;
struct Light;
struct Camera;
struct WriterSettings;

void writeLight(Output& out, const Light& light, const WriterSettings& settings);
void writeCamera(Output& out, const Camera& camera, const WriterSettings& settings);
