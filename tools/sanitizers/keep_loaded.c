/* Preloaded into sanitizer test runs only: dlclose keeps every library mapped. The Vulkan loader
 * unloads its driver and layers, and SDL its audio and X11 libraries, before the leak check runs
 * at exit; their allocation stacks would then name no module, and third-party leaks could not be
 * told from ours or suppressed by library. */
int dlclose(void* handle) {
    (void)handle;
    return 0;
}
