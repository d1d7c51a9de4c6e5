package remoteconsole.jni;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.function.Predicate;

/**
 * A JVM of its own, as a person starts one: the viewer, the example, loading from a jar. Its
 * standard output and error go to files in a directory of the test's.
 */
public final class JavaProcess implements AutoCloseable {
    /** The jar with the library inside, the host classes alone, and the tests. */
    public static final String JAR = System.getProperty("remotevideo.jar");
    public static final String HOST_JAR = System.getProperty("remotevideo.hostjar");
    public static final String TESTS_JAR = System.getProperty("remotevideo.testsjar");

    private final Process process;
    private final Path out;
    private final Path err;

    /** Starts java with these arguments (JVM options, then -jar or a class and its arguments). */
    public JavaProcess(Path dir, Map<String, String> env, List<String> arguments) throws IOException {
        List<String> command = new ArrayList<>();
        // The same JVM as the tests' own: under an emulator, the command that runs it there.
        command.add(System.getProperty("remotevideo.java", Path.of(System.getProperty("java.home"), "bin", "java").toString()));
        command.addAll(arguments);
        out = Files.createTempFile(dir, "out-", ".txt");
        err = Files.createTempFile(dir, "err-", ".txt");
        ProcessBuilder builder = new ProcessBuilder(command).redirectOutput(out.toFile()).redirectError(err.toFile());
        builder.environment().putAll(env);
        process = builder.start();
    }

    public JavaProcess(Path dir, List<String> arguments) throws IOException {
        this(dir, Map.of(), arguments);
    }

    /** Waits for the exit, at most two minutes, and returns the status. */
    public int waitFor() throws IOException, InterruptedException {
        if (!process.waitFor(120, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            throw new AssertionError("the JVM did not exit: " + output() + " " + errors());
        }
        return process.exitValue();
    }

    /** Waits until a line of standard output matches, at most a minute; false if none did. */
    public boolean awaitLine(Predicate<String> wanted) throws IOException, InterruptedException {
        for (int i = 0; i < 2400; i++) {
            if (output().stream().anyMatch(wanted)) {
                return true;
            }
            if (!process.isAlive() && i > 0) {
                return output().stream().anyMatch(wanted);
            }
            Thread.sleep(25);
        }
        return false;
    }

    public List<String> output() throws IOException {
        return Files.readAllLines(out);
    }

    public List<String> errors() throws IOException {
        return Files.readAllLines(err);
    }

    @Override
    public void close() throws InterruptedException {
        process.destroy();
        process.waitFor();
    }
}
