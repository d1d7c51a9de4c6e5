package remoteconsole.jni;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.URL;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Locale;
import java.util.Set;

/**
 * Loads the native library once, from the first of these that is there:
 * <ol>
 * <li>the file named by the system property {@value #PATH_PROPERTY};
 * <li>the library for this platform inside the jar that holds this class, under
 *     {@code remoteconsole/jni/native/PLATFORM/} ({@code linux-x86-64/libremotevideo.so},
 *     {@code linux-aarch64/libremotevideo.so}, {@code windows-x86-64/remotevideo.dll}), copied to a file of its own in a fresh directory
 *     that only this user may read ({@link Files#createTempDirectory} under {@code java.io.tmpdir})
 *     and loaded from there;
 * <li>{@code java.library.path} ({@code System.loadLibrary("remotevideo")}).
 * </ol>
 * A copy is removed as soon as it is loaded where the system allows that (Linux: the loaded library
 * stays mapped), else when the JVM exits, if it can (Windows keeps a loaded DLL's file locked, so
 * there the copy stays behind).
 *
 * <p>When none of them gives a library, {@link #load} throws an {@link UnsatisfiedLinkError} whose
 * message is one line naming the platform and how to point at a library.
 */
public final class NativeLibrary {
    /** The system property that names the library file; it takes precedence over the jar. */
    public static final String PATH_PROPERTY = "remotevideo.library";
    /** The system property that, set to "logger", sends the library's lines to a System.Logger ({@link Diagnostics}). */
    public static final String DIAGNOSTICS_PROPERTY = "remotevideo.diagnostics";
    /** The platforms that a full jar carries a library for. */
    public static final String[] PLATFORMS = {"linux-x86-64", "linux-aarch64", "windows-x86-64"};

    private static String loadedFrom;

    private NativeLibrary() {}

    /**
     * Loads the library unless it is loaded already. {@code RMConnection} and {@code RemoteVideo} call
     * it when they are first used; a program may call it first to report a missing library itself.
     *
     * @throws UnsatisfiedLinkError with a one-line message when no library could be loaded
     */
    public static synchronized void load() {
        if (loadedFrom != null) {
            return;
        }
        loadOnce();
        // A host that cannot change its code may still take the library's lines into its logging.
        if ("logger".equals(System.getProperty(DIAGNOSTICS_PROPERTY))) {
            Diagnostics.toSystemLogger();
        }
    }

    private static void loadOnce() {
        String named = System.getProperty(PATH_PROPERTY);
        if (named != null && !named.isEmpty()) {
            String path = new File(named).getAbsolutePath();
            try {
                System.load(path);
            } catch (UnsatisfiedLinkError e) {
                throw failure("cannot load " + path + " (system property " + PATH_PROPERTY + "): " + oneLine(e));
            }
            loadedFrom = path;
            return;
        }
        String osName = System.getProperty("os.name");
        String osArch = System.getProperty("os.arch");
        String platform = platform(osName, osArch);
        URL bundled = platform == null ? null : NativeLibrary.class.getResource(resourceName(platform));
        if (bundled != null) {
            loadBundled(bundled, platform);
            return;
        }
        try {
            System.loadLibrary("remotevideo");
        } catch (UnsatisfiedLinkError e) {
            throw failure(notFound(osName, osArch, platform));
        }
        loadedFrom = "java.library.path";
    }

    /** Where the library came from: its file, "jar:" and the platform, or "java.library.path"; null before loading. */
    public static synchronized String loadedFrom() {
        return loadedFrom;
    }

    /** The platform directory inside the jar for these values of os.name and os.arch, or null for none. */
    static String platform(String osName, String osArch) {
        String os = osName == null ? "" : osName.toLowerCase(Locale.ROOT);
        String arch = osArch == null ? "" : osArch.toLowerCase(Locale.ROOT);
        String system = os.startsWith("linux") ? "linux" : os.startsWith("windows") ? "windows" : null;
        boolean x64 = arch.equals("amd64") || arch.equals("x86_64") || arch.equals("x86-64");
        boolean arm64 = arch.equals("aarch64") || arch.equals("arm64");
        if (system != null && x64) {
            return system + "-x86-64";
        }
        return system != null && system.equals("linux") && arm64 ? "linux-aarch64" : null;
    }

    /** The library's file name on a platform. */
    static String fileName(String platform) {
        return platform.startsWith("windows") ? "remotevideo.dll" : "libremotevideo.so";
    }

    /** The library's resource name relative to this class's package. */
    static String resourceName(String platform) {
        return "native/" + platform + "/" + fileName(platform);
    }

    /** The one-line message for a platform without a library: what it is, and how to point at one. */
    static String notFound(String osName, String osArch, String platform) {
        String what = platform != null
                ? "no " + fileName(platform) + " for " + platform + " in the jar and none on java.library.path"
                : "no native library for os.name \"" + osName + "\", os.arch \"" + osArch
                        + "\" (the library is built for " + String.join(", ", PLATFORMS) + ")";
        return what + "; point the system property " + PATH_PROPERTY + " at the library file (java -D"
                + PATH_PROPERTY + "=/path/to/" + System.mapLibraryName("remotevideo")
                + " ...) or put it on java.library.path";
    }

    /**
     * Copies a resource into a new directory that only the owner may enter, as a file that only the
     * owner may read and write, and returns the file.
     */
    static Path extract(URL resource, String fileName) throws IOException {
        boolean posix = FileSystems.getDefault().supportedFileAttributeViews().contains("posix");
        Path dir = posix
                ? Files.createTempDirectory("remotevideo-", ownerOnly("rwx------"))
                : Files.createTempDirectory("remotevideo-");  // under the user's own profile
        Path file = dir.resolve(fileName);
        try {
            if (posix) {
                Files.createFile(file, ownerOnly("rw-------"));
            }
            try (InputStream in = resource.openStream(); OutputStream out = Files.newOutputStream(file)) {
                in.transferTo(out);
            }
        } catch (IOException e) {
            remove(file, dir);
            throw e;
        }
        return file;
    }

    private static FileAttribute<Set<PosixFilePermission>> ownerOnly(String permissions) {
        return PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString(permissions));
    }

    private static void loadBundled(URL bundled, String platform) {
        Path file;
        try {
            file = extract(bundled, fileName(platform));
        } catch (IOException e) {
            throw failure("cannot copy " + fileName(platform) + " for " + platform + " out of the jar into "
                    + System.getProperty("java.io.tmpdir") + ": " + oneLine(e)
                    + "; set java.io.tmpdir to a writable directory, or point the system property " + PATH_PROPERTY
                    + " at the library file");
        }
        Path dir = file.getParent();
        try {
            System.load(file.toString());
        } catch (UnsatisfiedLinkError e) {
            throw failure("cannot load " + fileName(platform) + " for " + platform + " from the jar: " + oneLine(e));
        } finally {
            if (!remove(file, dir)) {
                dir.toFile().deleteOnExit();
                file.toFile().deleteOnExit();  // deleted first: in the reverse order of these calls
            }
        }
        loadedFrom = "jar:" + platform;
    }

    private static boolean remove(Path file, Path dir) {
        try {
            Files.deleteIfExists(file);
            Files.deleteIfExists(dir);
            return true;
        } catch (IOException e) {
            return false;  // a loaded DLL on Windows
        }
    }

    private static String oneLine(Throwable e) {
        String message = e.getMessage() != null ? e.getMessage() : e.toString();
        return message.replace('\n', ' ').trim();
    }

    private static UnsatisfiedLinkError failure(String message) {
        return new UnsatisfiedLinkError(message);  // an Error: a class's static initialiser passes it on as it is
    }
}
