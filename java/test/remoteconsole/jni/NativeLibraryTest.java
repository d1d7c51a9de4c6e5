package remoteconsole.jni;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.jar.JarFile;
import java.util.jar.Manifest;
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
}
