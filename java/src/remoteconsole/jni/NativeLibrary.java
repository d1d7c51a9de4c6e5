package remoteconsole.jni;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.URL;
import java.nio.charset.Charset;
import java.nio.file.DirectoryStream;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.time.Duration;
import java.time.Instant;
import java.util.EnumSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.regex.Pattern;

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
 * there the copy stays behind, and a later load removes it once no JVM has it loaded).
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

    /** How the copies' directories are named: {@link Files#createTempDirectory}'s digits after the prefix. */
    private static final Pattern COPY_DIRECTORY = Pattern.compile("remotevideo-[0-9]+");
    /**
     * An earlier run's copy younger than this is left alone: another JVM may be between its copy and its
     * load. Older, it was loaded long since or never will be.
     */
    static final Duration SWEEP_AGE = Duration.ofMinutes(10);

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
            String unloadable = unloadableName(path, windows(System.getProperty("os.name")));
            if (unloadable != null) {
                throw failure("cannot load " + path + " (system property " + PATH_PROPERTY + "): " + unloadable
                        + "; point it at a file whose name can be written in it" + java18Hint(windows(System.getProperty("os.name"))));
            }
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

    /**
     * The version of this kit, the same for the host classes, the native libraries and the tools
     * built with them (the jar's {@code Implementation-Version}). Loads nothing.
     *
     * @return the version, such as "0.1"
     */
    public static String version() {
        return BuildVersion.VERSION;
    }

    /**
     * Where the library came from.
     *
     * @return its file, "jar:" and the platform, or "java.library.path"; null before loading
     */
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

    /** Whether os.name names Windows. */
    static boolean windows(String osName) {
        return osName != null && osName.toLowerCase(Locale.ROOT).startsWith("windows");
    }

    /**
     * Why {@link System#load} cannot take this path, or null when it can. The JVM hands the name to the
     * system in the file-name encoding ({@code sun.jnu.encoding}): on Linux always, on Windows up to Java
     * 17 (the ANSI code page; from Java 18 on it uses the system's wide call). A character outside it
     * names another file, or none.
     */
    static String unloadableName(String path, Charset fileNames, int javaFeature, boolean windows) {
        if ((windows && javaFeature >= 18) || fileNames == null || fileNames.newEncoder().canEncode(path)) {
            return null;
        }
        return "its name cannot be written in the file-name encoding " + fileNames.name() + " (sun.jnu.encoding)"
                + (windows ? ", in which Java " + javaFeature + " loads a library" : "");
    }

    /** The same for this JVM. */
    private static String unloadableName(String path, boolean windows) {
        String encoding = System.getProperty("sun.jnu.encoding");
        Charset fileNames;
        try {
            fileNames = encoding == null ? Charset.defaultCharset() : Charset.forName(encoding);
        } catch (IllegalArgumentException e) {
            fileNames = null;  // not one Java knows: the JVM's own name conversion decides
        }
        return unloadableName(path, fileNames, Runtime.version().feature(), windows);
    }

    private static String java18Hint(boolean windows) {
        return windows ? ", or run Java 18 or later" : "";
    }

    /**
     * Copies a resource into a new directory that only the owner may enter, as a file that only the
     * owner may read and write, and returns the file. On Windows the access lists say so: the owner
     * alone, with full control, nothing inherited from the folder above.
     */
    static Path extract(URL resource, String fileName) throws IOException {
        boolean posix = FileSystems.getDefault().supportedFileAttributeViews().contains("posix");
        Path dir = posix
                ? Files.createTempDirectory("remotevideo-", ownerOnly("rwx------"))
                : Files.createTempDirectory("remotevideo-");
        Path file = dir.resolve(fileName);
        try {
            if (posix) {
                Files.createFile(file, ownerOnly("rw-------"));
            } else {
                ownerOnlyAcl(dir, true);
                Files.createFile(file);
                ownerOnlyAcl(file, false);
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

    /** Gives the owner of a file or directory full control of it and nobody else anything. */
    private static void ownerOnlyAcl(Path path, boolean directory) throws IOException {
        AclFileAttributeView view = Files.getFileAttributeView(path, AclFileAttributeView.class, LinkOption.NOFOLLOW_LINKS);
        if (view == null) {
            return;  // a file system without access lists
        }
        view.setAcl(ownerOnlyAcl(view.getOwner(), directory));
    }

    /**
     * The access list of the owner alone: full control, on a directory also for what is made inside it.
     * Set as the whole list, it inherits nothing from the folder above.
     */
    static List<AclEntry> ownerOnlyAcl(UserPrincipal owner, boolean directory) {
        AclEntry.Builder entry = AclEntry.newBuilder()
                .setType(AclEntryType.ALLOW)
                .setPrincipal(owner)
                .setPermissions(EnumSet.allOf(AclEntryPermission.class));
        if (directory) {
            entry.setFlags(AclEntryFlag.FILE_INHERIT, AclEntryFlag.DIRECTORY_INHERIT);
        }
        return List.of(entry.build());
    }

    private static FileAttribute<Set<PosixFilePermission>> ownerOnly(String permissions) {
        return PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString(permissions));
    }

    private static void loadBundled(URL bundled, String platform) {
        boolean windows = platform.startsWith("windows");
        String tmp = System.getProperty("java.io.tmpdir");
        String ways = "set java.io.tmpdir to another directory, or point the system property " + PATH_PROPERTY
                + " at the library file";
        // A name the JVM cannot hand to the file system or the loader: found before anything is made.
        String unloadable = unloadableName(new File(tmp, "remotevideo-0/" + fileName(platform)).getAbsolutePath(), windows);
        if (unloadable != null) {
            throw failure("cannot load " + fileName(platform) + " for " + platform + " from the jar through java.io.tmpdir "
                    + tmp + ": " + unloadable + "; " + ways + java18Hint(windows));
        }
        Path file;
        try {
            file = extract(bundled, fileName(platform));
        } catch (IOException | InvalidPathException | SecurityException | UnsupportedOperationException e) {
            throw failure("cannot copy " + fileName(platform) + " for " + platform + " out of the jar into "
                    + tmp + ": " + oneLine(e) + "; set java.io.tmpdir to a writable directory, or point the system property "
                    + PATH_PROPERTY + " at the library file");
        }
        Path dir = file.getParent();
        UserPrincipal owner = ownerOf(dir);
        try {
            System.load(file.toString());
        } catch (UnsatisfiedLinkError e) {
            // Most often a directory from which nothing may run: mounted noexec, or barred by a policy.
            throw failure("cannot load " + fileName(platform) + " for " + platform + " from its copy in java.io.tmpdir "
                    + tmp + ": " + oneLine(e) + (windows ? "; where a policy keeps programs from running from that directory, "
                            : "; where that directory does not allow running code from it (noexec), ") + ways);
        } finally {
            if (!remove(file, dir)) {
                dir.toFile().deleteOnExit();
                file.toFile().deleteOnExit();  // deleted first: in the reverse order of these calls
            }
        }
        loadedFrom = "jar:" + platform;
        if (owner != null) {
            sweep(dir.getParent(), dir, owner, Instant.now().minus(SWEEP_AGE));
        }
    }

    /**
     * Removes the copies that earlier runs left in this directory: Windows keeps a loaded DLL's file, so
     * each run leaves one. Only the directories of our own copies made before {@code before} that this
     * run's owner owns; one still loaded by another JVM cannot be deleted and stays.
     */
    static void sweep(Path tmp, Path ours, UserPrincipal owner, Instant before) {
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(tmp, "remotevideo-*")) {
            for (Path dir : entries) {
                if (dir.equals(ours) || !COPY_DIRECTORY.matcher(dir.getFileName().toString()).matches()
                        || !Files.isDirectory(dir, LinkOption.NOFOLLOW_LINKS)
                        || !owner.equals(Files.getOwner(dir, LinkOption.NOFOLLOW_LINKS))
                        || !Files.getLastModifiedTime(dir, LinkOption.NOFOLLOW_LINKS).toInstant().isBefore(before)) {
                    continue;
                }
                sweepOne(dir);
            }
        } catch (IOException | RuntimeException e) {
            // Not ours to report: the library is loaded, and the copies only take room.
        }
    }

    private static UserPrincipal ownerOf(Path path) {
        try {
            return Files.getOwner(path, LinkOption.NOFOLLOW_LINKS);
        } catch (IOException | RuntimeException e) {
            return null;  // then nothing is swept
        }
    }

    private static void sweepOne(Path dir) {
        try (DirectoryStream<Path> files = Files.newDirectoryStream(dir)) {
            for (Path f : files) {
                if (Files.isRegularFile(f, LinkOption.NOFOLLOW_LINKS)) {
                    Files.deleteIfExists(f);
                }
            }
            Files.deleteIfExists(dir);
        } catch (IOException | RuntimeException e) {
            // still loaded, or not empty: it stays
        }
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
