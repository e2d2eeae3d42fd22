/*
 * Declares the identification step that OnConnect runs once a port is open.
 */
#pragma once

void DetectVersion();
