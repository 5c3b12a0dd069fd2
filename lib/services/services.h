#pragma once
// The services the program makes once at start-up and hands to the root,
// which hands them to every page and state: nothing below the start-up
// reaches a process-wide instance, so tests give each part its own fakes.

class FileDialogs;
class ImageLoader;
class Settings;
class ShellOperations;
class ThumbnailProvider;
class WicConverter;
class WindowControl;

struct Services
{
  Settings &settings;
  WindowControl &window;
  WicConverter &converter;
  ImageLoader &images;
  ThumbnailProvider &thumbnails;
  ShellOperations &shell;
  FileDialogs &dialogs;
};
