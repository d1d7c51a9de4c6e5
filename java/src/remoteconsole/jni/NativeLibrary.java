package remoteconsole.jni;

/** Loads libremotevideo once: from the path in the system property "remotevideo.library", else from java.library.path. */
public final class NativeLibrary {
    private static boolean loaded;

    private NativeLibrary() {}

    public static synchronized void load() {
        if (loaded) {
            return;
        }
        String path = System.getProperty("remotevideo.library");
        if (path != null && !path.isEmpty()) {
            System.load(new java.io.File(path).getAbsolutePath());
        } else {
            System.loadLibrary("remotevideo");
        }
        loaded = true;
    }
}
