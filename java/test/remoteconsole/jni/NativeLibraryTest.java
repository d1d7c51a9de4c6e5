package remoteconsole.jni;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.io.File;
import java.io.OutputStream;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.time.Instant;
import java.util.ArrayList;
import java.util.EnumSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.jar.JarFile;
import java.util.jar.JarOutputStream;
import java.util.jar.Manifest;
import java.util.stream.Collectors;
import java.util.zip.ZipEntry;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class NativeLibraryTest {
    private static final String LIBRARY = new File(System.getProperty("remotevideo.library")).getAbsolutePath();
    // The platform of the JVM that runs the tests: the build's own library is the jar's for it.
    private static final String PLATFORM =
            NativeLibrary.platform(System.getProperty("os.name"), System.getProperty("os.arch"));
    private static final String IN_JAR = "remoteconsole/jni/native/" + PLATFORM + "/libremotevideo.so";

    private static List<String> probe(String classpath, String... options) {
        List<String> args = new ArrayList<>(List.of(options));
        args.addAll(List.of("-cp", classpath, LoadProbe.class.getName()));
        return args;
    }

    @Test
    void platformsAndTheirFiles() {
        String[][] cases = {
            {"Linux", "amd64", "linux-x86-64"},
            {"Linux", "x86_64", "linux-x86-64"},
            {"Windows 10", "amd64", "windows-x86-64"},
            {"Windows Server 2022", "AMD64", "windows-x86-64"},
            {"Linux", "aarch64", "linux-aarch64"},
            {"Linux", "arm64", "linux-aarch64"},
            {"Windows 11", "aarch64", null},
            {"Linux", "riscv64", null},
            {"Windows 11", "x86", null},
            {"Mac OS X", "x86_64", null},
            {"FreeBSD", "amd64", null},
            {null, null, null},
        };
        for (String[] c : cases) {
            assertEquals(c[2], NativeLibrary.platform(c[0], c[1]), c[0] + " " + c[1]);
        }
        assertEquals("native/linux-x86-64/libremotevideo.so", NativeLibrary.resourceName("linux-x86-64"));
        assertEquals("native/linux-aarch64/libremotevideo.so", NativeLibrary.resourceName("linux-aarch64"));
        assertEquals("native/windows-x86-64/remotevideo.dll", NativeLibrary.resourceName("windows-x86-64"));
    }

    @Test
    void theCopyIsTheOwnersAlone(@TempDir Path dir) throws Exception {
        Path source = dir.resolve("source.bin");
        byte[] bytes = new byte[70000];
        for (int i = 0; i < bytes.length; i++) {
            bytes[i] = (byte) (i * 31);
        }
        Files.write(source, bytes);
        Path copy = NativeLibrary.extract(source.toUri().toURL(), "libremotevideo.so");
        try {
            assertEquals("libremotevideo.so", copy.getFileName().toString());
            assertTrue(copy.getParent().getFileName().toString().startsWith("remotevideo-"));
            assertArrayEquals(bytes, Files.readAllBytes(copy));
            assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(copy.getParent())));
            assertEquals("rw-------", PosixFilePermissions.toString(Files.getPosixFilePermissions(copy)));
        } finally {
            Files.deleteIfExists(copy);
            Files.deleteIfExists(copy.getParent());
        }
    }

    @Test
    void theJarCarriesThisBuildsLibraryAndRunsTheViewer() throws Exception {
        try (JarFile jar = new JarFile(JavaProcess.JAR)) {
            ZipEntry entry = jar.getEntry(IN_JAR);
            assertNotNull(entry, IN_JAR);
            assertArrayEquals(Files.readAllBytes(Path.of(LIBRARY)), jar.getInputStream(entry).readAllBytes());
            Manifest manifest = jar.getManifest();
            assertEquals("remoteconsole.viewer.Viewer", manifest.getMainAttributes().getValue("Main-Class"));
            assertNotNull(manifest.getMainAttributes().getValue("Implementation-Version"));
        }
    }

    @Test
    void loadsFromTheJarWithNoPropertySet(@TempDir Path dir) throws Exception {
        Path tmp = Files.createDirectory(dir.resolve("tmp"));
        // An earlier run's copy, as Windows leaves one: swept.
        Path earlier = Files.createDirectory(tmp.resolve("remotevideo-77"));
        Files.write(earlier.resolve("remotevideo.dll"), new byte[] {1});
        Files.setLastModifiedTime(earlier, FileTime.from(Instant.now().minus(NativeLibrary.SWEEP_AGE.multipliedBy(2))));
        try (JavaProcess java = new JavaProcess(dir, probe(JavaProcess.JAR + File.pathSeparator + JavaProcess.TESTS_JAR,
                "-Djava.io.tmpdir=" + tmp))) {
            assertEquals(0, java.waitFor(), String.join("\n", java.errors()));
            assertEquals(List.of("loaded from jar:" + PLATFORM + ", init true"), java.output());
        }
        // The copy went as soon as it was loaded.
        try (var left = Files.list(tmp)) {
            assertEquals(List.of(), left.toList());
        }
    }

    @Test
    void aPathOrTheLibraryPathStillComesFirst(@TempDir Path dir) throws Exception {
        String withLibrary = JavaProcess.JAR + File.pathSeparator + JavaProcess.TESTS_JAR;
        String hostOnly = JavaProcess.HOST_JAR + File.pathSeparator + JavaProcess.TESTS_JAR;
        Object[][] cases = {
            {probe(withLibrary, "-Dremotevideo.library=" + LIBRARY), "loaded from " + LIBRARY + ", init true"},
            {probe(hostOnly, "-Djava.library.path=" + new File(LIBRARY).getParent()),
                "loaded from java.library.path, init true"},
        };
        for (Object[] c : cases) {
            @SuppressWarnings("unchecked")
            List<String> args = (List<String>) c[0];
            try (JavaProcess java = new JavaProcess(dir, args)) {
                assertEquals(0, java.waitFor(), args + ": " + java.errors());
                assertEquals(List.of((String) c[1]), java.output(), args.toString());
            }
        }
    }

    @Test
    void noLibraryIsOneLineThatSaysWhatToDo(@TempDir Path dir) throws Exception {
        String withLibrary = JavaProcess.JAR + File.pathSeparator + JavaProcess.TESTS_JAR;
        String hostOnly = JavaProcess.HOST_JAR + File.pathSeparator + JavaProcess.TESTS_JAR;
        Path empty = Files.createDirectory(dir.resolve("empty"));
        Path missing = dir.resolve("missing.so");
        String[][] cases = {
            {"-Dos.arch=riscv64", withLibrary, "no native library for os.name \"Linux\", os.arch \"riscv64\" (the "
                + "library is built for linux-x86-64, linux-aarch64, windows-x86-64)"},
            {"-Djava.library.path=" + empty, hostOnly,
                "no libremotevideo.so for " + PLATFORM + " in the jar and none on java.library.path"},
            {"-Dremotevideo.library=" + missing, withLibrary, "cannot load " + missing + " (system property"},
        };
        for (String[] c : cases) {
            try (JavaProcess java = new JavaProcess(dir, probe(c[1], c[0]))) {
                assertEquals(1, java.waitFor(), c[0]);
                List<String> lines = java.errors();
                assertEquals(1, lines.size(), c[0] + ": " + lines);
                assertTrue(lines.get(0).startsWith(c[2]), c[0] + ": " + lines.get(0));
                assertTrue(lines.get(0).contains("remotevideo.library"), lines.get(0));
            }
        }
    }

    @Test
    void aNameTheLoaderCannotBeHandedIsRefusedWithItsCause() {
        Charset cp1252 = Charset.forName("windows-1252");
        Charset cp1251 = Charset.forName("windows-1251");
        String cyrillic = "C:\\Users\\\u0418\u0432\u0430\u043d\\AppData\\Local\\Temp\\remotevideo-1\\remotevideo.dll";
        String latin = "C:\\Users\\Jos\u00e9\\AppData\\Local\\Temp\\remotevideo-1\\remotevideo.dll";
        // Java 17 on Windows hands the name over in the ANSI code page; 18 and later in UTF-16.
        assertEquals("its name cannot be written in the file-name encoding windows-1252 (sun.jnu.encoding), in which "
                + "Java 17 loads a library", NativeLibrary.unloadableName(cyrillic, cp1252, 17, true));
        assertNull(NativeLibrary.unloadableName(cyrillic, cp1252, 18, true));
        assertNull(NativeLibrary.unloadableName(cyrillic, cp1251, 17, true));
        assertNull(NativeLibrary.unloadableName(latin, cp1252, 17, true));
        // Linux under LANG=C: ASCII alone, whatever the Java version.
        assertEquals("its name cannot be written in the file-name encoding US-ASCII (sun.jnu.encoding)",
                NativeLibrary.unloadableName("/tmp/caf\u00e9/libremotevideo.so", StandardCharsets.US_ASCII, 21, false));
        assertNull(NativeLibrary.unloadableName("/tmp/caf\u00e9/libremotevideo.so", StandardCharsets.UTF_8, 17, false));
    }

    @Test
    void theWindowsCopyIsTheOwnersAloneByItsAccessList() {
        UserPrincipal owner = () -> "owner";
        List<AclEntry> dir = NativeLibrary.ownerOnlyAcl(owner, true);
        List<AclEntry> file = NativeLibrary.ownerOnlyAcl(owner, false);
        for (List<AclEntry> acl : List.of(dir, file)) {
            assertEquals(1, acl.size(), acl.toString());
            assertEquals(AclEntryType.ALLOW, acl.get(0).type());
            assertEquals(owner, acl.get(0).principal());
            assertEquals(EnumSet.allOf(AclEntryPermission.class), acl.get(0).permissions());
        }
        // What is made inside the directory gets the owner's entry too.
        assertEquals(Set.of(AclEntryFlag.FILE_INHERIT, AclEntryFlag.DIRECTORY_INHERIT), dir.get(0).flags());
        assertEquals(Set.of(), file.get(0).flags());
    }

    @Test
    void aSweepRemovesOnlyEarlierRunsOwnOldCopies(@TempDir Path tmp) throws Exception {
        FileTime old = FileTime.from(Instant.now().minus(NativeLibrary.SWEEP_AGE.multipliedBy(2)));
        Path other = Files.createDirectory(tmp.resolve("elsewhere"));
        Files.write(other.resolve("keep"), new byte[] {1});
        String[][] entries = {
            // name, what it holds, old, whether it goes
            {"remotevideo-11", "remotevideo.dll", "old", "goes"},
            {"remotevideo-12", "", "old", "goes"},
            {"remotevideo-13", "libremotevideo.so", "new", "stays"},  // another JVM may be about to load it
            {"remotevideo-abc", "remotevideo.dll", "old", "stays"},  // not a name we make
            {"remotevideo-14", "dir", "old", "stays"},  // holds more than a file
            {"remotevideo-15", "remotevideo.dll", "old", "stays"},  // this run's own
        };
        for (String[] e : entries) {
            Path d = Files.createDirectory(tmp.resolve(e[0]));
            if (e[1].equals("dir")) {
                Files.createDirectory(d.resolve("inner"));
            } else if (!e[1].isEmpty()) {
                Files.write(d.resolve(e[1]), new byte[] {1});
            }
            if (e[2].equals("old")) {
                Files.setLastModifiedTime(d, old);
            }
        }
        Path link = Files.createSymbolicLink(tmp.resolve("remotevideo-16"), other);
        Path ours = tmp.resolve("remotevideo-15");
        NativeLibrary.sweep(tmp, ours, Files.getOwner(ours), Instant.now().minus(NativeLibrary.SWEEP_AGE));
        for (String[] e : entries) {
            assertEquals(e[3].equals("stays"), Files.exists(tmp.resolve(e[0])), e[0]);
        }
        assertTrue(Files.isSymbolicLink(link));
        assertTrue(Files.exists(other.resolve("keep")));
    }

    /**
     * A jar whose library for this platform is a program, not a library (the java launcher): its copy
     * cannot be loaded, as from a directory mounted noexec.
     */
    private static Path jarWithBrokenLibrary(Path dir) throws Exception {
        Path jar = dir.resolve("broken.jar");
        try (JarOutputStream out = new JarOutputStream(Files.newOutputStream(jar))) {
            out.putNextEntry(new ZipEntry(IN_JAR));
            out.write(Files.readAllBytes(Path.of(System.getProperty("java.home"), "bin", "java")));
            out.closeEntry();
        }
        return jar;
    }

    // A directory name the file-name encoding cannot hold (a non-ASCII java.io.tmpdir under LANG=C, a
    // Cyrillic user name's %TEMP% on Java 17 under a Western code page), and a copy that cannot be loaded
    // (java.io.tmpdir mounted noexec): one line each, naming java.io.tmpdir and remotevideo.library,
    // never a stack trace.
    @Test
    void aTemporaryDirectoryTheLibraryCannotComeFromIsOneLine(@TempDir Path dir) throws Exception {
        Path accented = Files.createDirectory(dir.resolve("tmp-caf\u00e9"));
        Path plain = Files.createDirectory(dir.resolve("tmp"));
        String withLibrary = JavaProcess.JAR + File.pathSeparator + JavaProcess.TESTS_JAR;
        String broken = jarWithBrokenLibrary(dir) + File.pathSeparator + JavaProcess.HOST_JAR + File.pathSeparator
                + JavaProcess.TESTS_JAR;
        Map<String, String> ascii = Map.of("LC_ALL", "C", "LANG", "C");
        Object[][] cases = {
            {ascii, probe(withLibrary, "-Djava.io.tmpdir=" + accented),
                "cannot load libremotevideo.so for " + PLATFORM + " from the jar through java.io.tmpdir",
                "file-name encoding"},
            {ascii, probe(withLibrary, "-Dremotevideo.library=" + accented.resolve("libremotevideo.so")),
                "cannot load ", "file-name encoding"},
            {Map.of(), probe(broken, "-Djava.io.tmpdir=" + plain),
                "cannot load libremotevideo.so for " + PLATFORM + " from its copy in java.io.tmpdir " + plain, "noexec"},
        };
        for (Object[] c : cases) {
            @SuppressWarnings("unchecked")
            Map<String, String> env = (Map<String, String>) c[0];
            @SuppressWarnings("unchecked")
            List<String> args = (List<String>) c[1];
            try (JavaProcess java = new JavaProcess(dir, env, args)) {
                assertEquals(1, java.waitFor(), args + ": " + java.errors());
                List<String> lines = java.errors();
                assertEquals(1, lines.size(), args + ": " + lines);
                String line = lines.get(0);
                assertTrue(line.startsWith((String) c[2]), line);
                for (String part : List.of((String) c[3], "remotevideo.library")) {
                    assertTrue(line.contains(part), part + ": " + line);
                }
                assertFalse(line.contains("Exception"), line);
            }
        }
        // Nothing is left in either directory.
        for (Path tmp : List.of(accented, plain)) {
            try (var left = Files.list(tmp)) {
                assertEquals(List.of(), left.map(Path::toString).collect(Collectors.toList()), tmp.toString());
            }
        }
    }
}
