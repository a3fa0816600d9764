#pragma once
// Lights and cameras, at the top level of the output.
struct Output;
struct Light;
struct Camera;

void writeLight(Output& out, const Light& light);
void writeCamera(Output& out, const Camera& camera);
