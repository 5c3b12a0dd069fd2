#pragma once
// Builds the application root's home: the update check around the viewer
// page, with the in-window confirmation dialog and the viewer state (loading
// the start-up path), all owned by the root and fed by its services.

class ZalbApp;
class ViewerPage;

ViewerPage *addViewerHome(ZalbApp &root);
